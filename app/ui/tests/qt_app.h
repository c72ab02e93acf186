// One QApplication for the whole test program (offscreen unless the environment chose a platform).
#pragma once
#include <QApplication>
#include <cstdlib>

namespace kqb::ui {

inline QApplication& EnsureQtApp() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace kqb::ui
