// One QApplication for the whole test program (offscreen unless the environment chose a platform).
#pragma once
#include <QApplication>
#include <QInputDevice>
#include <cstdlib>

#include <gtest/gtest.h>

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

// Input devices made on demand by the events of shown windows are let go while the application still exists;
// left to the end of the program they would be destroyed after the device registry.
// A test program that shows windows registers one: ::testing::AddGlobalTestEnvironment(new ReleaseInputDevices).
class ReleaseInputDevices : public ::testing::Environment {
 public:
  void TearDown() override {
    const QList<const QInputDevice*> devices = QInputDevice::devices();
    for (const QInputDevice* d : devices) delete d;
  }
};

}  // namespace kqb::ui
