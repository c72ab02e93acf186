// A host for one calibration tool, linked to its library as an outside program would be (nothing is loaded by
// name). Built twice: specal_host (libSpecal.so) and specalwave_host (libSpecalWave.so).
//
//   <host> bare
//       no QApplication: the export creates one and returns only when its window is closed; a helper thread
//       closes each window it sees. Calls the export twice. Prints "shown <title>" and "returned <n>".
//   <host> drive <step> ...
//       creates a QApplication, calls the export (it returns at once) and drives the window by the names of
//       its controls; every message box is answered and printed as "box <text>|<caption>". Steps:
//         click <name> | check <name> 0|1 | combo <name> <index> | text <name> <value> | spin <name> <value>
//         import <file> (clicks the import button and picks the file in its dialog)
//         peak <chart>  (prints "peak <x>": the x of the largest point of the chart's line)
//         points <chart> | gauge <chart> | read <name> | enabled <name> | tabs
//         press <chart> <x>  (a mouse press where the chart shows x)
//         ctl <WORDS_JOINED_BY_UNDERSCORES>  (a control command to the station simulator at $KQB_SIM)
//         show | hide | windows
#include <QAbstractButton>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef KQB_HOST_WAVE
#include "caltools/SpecalWave/specalwave.h"
static void CallExport() { kqbSpecalW(); }
#else
#include "caltools/Specal/specal.h"
static void CallExport() { kqbSpecalC(); }
#endif

#include "sim/testing/sim_process.h"

namespace {

void Out(const QString& s) {
  std::printf("%s\n", s.toUtf8().constData());
  std::fflush(stdout);
}

QWidget* Window() {
  QWidget* last = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "Tfrmmain") last = w;
  return last;
}

template <class T>
T* Find(const char* name) {
  QWidget* w = Window();
  return w ? w->findChild<T*>(name) : nullptr;
}

QChartView* ChartView(const char* name) {
  QWidget* c = Find<QWidget>(name);
  return c ? c->findChild<QChartView*>() : nullptr;
}

// One control command to the simulator at $KQB_SIM; the command line joins its words with underscores.
std::string Control(std::string line) {
  for (char& c : line)
    if (c == '_') c = ' ';
  const char* path = std::getenv("KQB_SIM");
  return kqb::simtest::Control(path ? path : "", line, "ERR no simulator");
}

int Bare() {
  std::atomic<bool> done{false};
  std::thread closer([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      QCoreApplication* app = QCoreApplication::instance();
      if (!app) continue;
      QMetaObject::invokeMethod(
          app,
          [] {
            for (QWidget* w : QApplication::topLevelWidgets())
              if (w->objectName() == "Tfrmmain" && w->isVisible()) {
                Out("shown " + w->windowTitle());
                w->close();
              }
          },
          Qt::QueuedConnection);
    }
  });
  CallExport();
  Out("returned 1");
  CallExport();
  Out("returned 2");
  done = true;
  closer.join();
  return 0;
}

int Drive(int argc, char** argv) {
  static int qargc = 1;
  static char name[] = "caltool_host";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  // Answers every message box and file dialog the tool opens.
  QString pendingFile;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      Out("box " + box->text().replace("\r\n", "\\r\\n") + "|" + box->windowTitle());
      box->accept();
    } else if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
      // The file goes into the dialog's name box, as an operator would type it: selectFile() alone leaves the box
      // empty until the dialog's folder model has loaded, and the dialog then refuses to accept. A dialog that
      // still refuses after a few tries is cancelled, so a run never waits for ever.
      static int tries = 0;
      if (tries++ == 0) Out("dialog " + dlg->directory().absolutePath() + " " + dlg->nameFilters().join(";"));
      if (pendingFile.isEmpty() || tries > 50) {
        Out("dialog cancelled " + pendingFile);
        tries = 0;
        dlg->reject();
        return;
      }
      if (auto* name = dlg->findChild<QLineEdit*>("fileNameEdit")) name->setText(pendingFile);
      else dlg->selectFile(pendingFile);
      static_cast<QDialog*>(dlg)->accept();
      if (!dlg->isVisible()) tries = 0;
    }
  });
  answer.start();

  CallExport();
  Out(Window() ? "returned shown " + Window()->windowTitle() : "returned nothing");
  for (int i = 2; i < argc; ++i) {
    const std::string op = argv[i];
    auto arg = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : ""; };
    if (op == "click") {
      if (auto* b = Find<QAbstractButton>(arg(1))) b->click();
      else Out(QString("no button ") + arg(1));
      i += 1;
    } else if (op == "check") {
      if (auto* b = Find<QCheckBox>(arg(1))) b->setChecked(std::atoi(arg(2)) != 0);
      i += 2;
    } else if (op == "combo") {
      if (auto* b = Find<QComboBox>(arg(1))) b->setCurrentIndex(std::atoi(arg(2)));
      i += 2;
    } else if (op == "text") {
      if (auto* e = Find<QLineEdit>(arg(1))) e->setText(arg(2));
      i += 2;
    } else if (op == "spin") {
      if (auto* s = Find<QSpinBox>(arg(1))) s->setValue(std::atoi(arg(2)));
      i += 2;
    } else if (op == "import") {
      pendingFile = arg(1);
      if (auto* b = Find<QAbstractButton>("Button1")) b->click();
      i += 1;
    } else if (op == "peak" || op == "points") {
      QChartView* v = ChartView(arg(1));
      auto* s =
          v && !v->chart()->series().isEmpty() ? qobject_cast<QLineSeries*>(v->chart()->series().first()) : nullptr;
      if (!s) {
        Out("no chart");
      } else if (op == "points") {
        Out(QString("points %1").arg(s->count()));
      } else {
        int best = -1;
        for (int k = 0; k < s->count(); ++k)
          if (best < 0 || s->at(k).y() > s->at(best).y()) best = k;
        Out(best < 0 ? QString("peak none")
                     : QString("peak %1 %2").arg(s->at(best).x(), 0, 'f', 4).arg(s->at(best).y()));
      }
      i += 1;
    } else if (op == "gauge") {
      QWidget* c = Find<QWidget>(arg(1));
      auto* g = c ? c->findChild<QProgressBar*>() : nullptr;
      Out(QString("gauge %1").arg(g ? g->value() : -1));
      i += 1;
    } else if (op == "read") {
      if (auto* e = Find<QLineEdit>(arg(1))) Out("read " + e->text());
      else if (auto* m = Find<QPlainTextEdit>(arg(1))) Out("read " + m->toPlainText().replace("\n", "\\n"));
      i += 1;
    } else if (op == "enabled") {
      QWidget* w = Find<QWidget>(arg(1));
      Out(QString("enabled %1 %2").arg(arg(1)).arg(w && w->isEnabled() ? 1 : 0));
      i += 1;
    } else if (op == "tabs") {
      auto* t = Find<QTabWidget>("pg1");
      QString s = "tabs";
      for (int k = 0; t && k < t->count(); ++k)
        if (t->isTabVisible(k)) s += " " + t->tabText(k);
      Out(s);
    } else if (op == "press") {
      QChartView* v = ChartView(arg(1));
      if (v) {
        auto* s = v->chart()->series().first();
        const QPointF scene = v->chart()->mapToScene(v->chart()->mapToPosition(QPointF(std::atof(arg(2)), 50), s));
        const QPoint pos = v->mapFromScene(scene);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), v->viewport()->mapToGlobal(QPointF(pos)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &press);
      }
      i += 2;
    } else if (op == "ctl") {
      Out(QString::fromStdString("ctl " + Control(arg(1))));
      i += 1;
    } else if (op == "show") {
      if (Window()) Window()->show();
    } else if (op == "hide") {
      if (Window()) Window()->close();
    } else if (op == "windows") {
      int n = 0;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Tfrmmain") ++n;
      Out(QString("windows %1").arg(n));
    } else if (op == "call") {
      CallExport();
    } else {
      Out(QString("unknown step ") + op.c_str());
    }
    QApplication::processEvents();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "bare") == 0) return Bare();
  if (argc >= 2 && std::strcmp(argv[1], "drive") == 0) return Drive(argc, argv);
  std::fprintf(stderr, "usage: %s bare | drive <step> ...\n", argv[0]);
  return 2;
}
