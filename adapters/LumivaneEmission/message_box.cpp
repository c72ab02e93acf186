#include "adapters/LumivaneEmission/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <cstdio>

namespace kqb::emission {

void ShowMessageBox(const std::string& utf8Text) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QCoreApplication::closingDown()) {
    std::fprintf(stderr, "%s\n", utf8Text.c_str());
    std::fflush(stderr);
    return;
  }
  const QString text = QString::fromStdString(utf8Text);
  const auto show = [text] {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.exec();
  };
  if (QThread::currentThread() == app->thread()) show();
  else QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
}

}  // namespace kqb::emission
