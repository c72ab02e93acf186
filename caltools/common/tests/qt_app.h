// One offscreen widget application for a test program.
#pragma once
#include <QApplication>
#include <cstdlib>

namespace kqb::cal::test {

inline QApplication* App() {
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return a;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "caltools_tests";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

}  // namespace kqb::cal::test
