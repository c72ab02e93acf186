#include "app/ui/main/demo_aids.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>
#include <QtGlobal>
#include <cstdio>

#include "app/ui/main/main_window.h"
#include "platform/fileio.h"

namespace kqb::ui {

void DemoAids::AfterJob(int mode) {
  MainWindow& w = window_;
  if (mode == 8 && qEnvironmentVariableIntValue("KQB_DEMO_START") == 1 && !started_) {
    started_ = true;
    QTimer::singleShot(500, &w, [&w] { w.Button5Click(); });
    return;
  }
  if (mode != 3 && mode != 5 && mode != 6) return;
  const QString shot = qEnvironmentVariable("KQB_SCREENSHOT");
  if (!shot.isEmpty()) {
    // Both pages are grabbed, then the page the operator had in front comes back: a watcher of the flow list
    // keeps watching it.
    const int shown = w.Pages()->currentIndex();
    w.Pages()->setCurrentIndex(1);  // the flow list of the run
    QImage flow = w.grab().toImage();
    w.Pages()->setCurrentIndex(0);  // the last LED's spectrum and chromaticity
    QImage analysis = w.grab().toImage();
    w.Pages()->setCurrentIndex(shown);
    QImage both(flow.width(), flow.height() + analysis.height(), QImage::Format_RGB32);
    QPainter painter(&both);
    painter.drawImage(0, 0, analysis);
    painter.drawImage(0, analysis.height(), flow);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const bool saved = both.save(&buffer, "PNG") &&
                       WriteFileAtomic(shot.toStdString(), std::string_view(png.constData(), size_t(png.size())));
    std::fprintf(stderr, "KQB7100D: %s %s\n", saved ? "window picture written to" : "could not write",
                 shot.toLocal8Bit().constData());
  }
  if (qEnvironmentVariableIntValue("KQB_DEMO_CLOSE") == 1) QTimer::singleShot(200, &w, [&w] { w.close(); });
}

}  // namespace kqb::ui
