#include "caltools/common/tool_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTranslator>
#include <cstdio>

namespace kqb::cal {

namespace {
bool g_ownApplication = false;
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}

// Quits a local loop once its window is hidden or destroyed.
class HideWatcher : public QObject {
 public:
  HideWatcher(QWidget* w, QEventLoop* loop) : w_(w), loop_(loop) { w->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == w_ && e->type() == QEvent::Hide) loop_->quit();
    return false;
  }

 private:
  QWidget* w_;
  QEventLoop* loop_;
};
}  // namespace

bool EnsureWidgetApplication() {
  if (QCoreApplication::instance()) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    std::fprintf(stderr, "calibration tool: the process has no widget application; no window shown\n");
    return false;
  }
  // Lives for the rest of the process: the windows of later calls use it too.
  static int argc = 1;
  static char name[] = "caltool";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  g_ownApplication = true;
  // The tools speak Chinese: so do the toolkit's own dialogs and buttons (file dialog, message boxes).
  auto* chinese = new QTranslator(app);
  if (chinese->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(chinese);
  return true;
}

void ShowToolWindow(QWidget* window) {
  window->adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window->setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), screen->availableGeometry()));
  window->show();
  window->raise();
  if (g_ownApplication && !QCoreApplication::closingDown()) {
    QEventLoop loop;
    QPointer<QWidget> guard(window);
    HideWatcher watcher(window, &loop);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (guard && guard->isVisible()) loop.exec();
  }
}

void ShowBox(QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon) {
  if (Sink()) {
    Sink()(text, caption, icon);
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

}  // namespace kqb::cal
