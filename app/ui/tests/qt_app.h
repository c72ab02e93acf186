// One QApplication for the whole test program (offscreen unless the environment chose a platform).
#pragma once
#include <QApplication>
#include <QInputDevice>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>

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

// Runs the event loop until cond holds or ms have passed; whether it holds.
inline bool WaitUntil(const std::function<bool()>& cond, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (cond()) return true;
    QThread::msleep(2);
  }
  QCoreApplication::processEvents();
  return cond();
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
