// KQB7100D: the station program. The single-instance guard runs before anything else; a later start hands over
// to the running one and ends before it creates a window or touches a serial port.
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include "app/engine/datamodule.h"
#include "app/engine/log.h"
#include "app/ui/main/station.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  kqb::SingleInstanceGuard guard;
  const kqb::SingleInstanceGuard::Role role = guard.Start();
  if (role == kqb::SingleInstanceGuard::Role::kSecond) {
    if (guard.Answered()) return 0;
    // The lock is held, but nothing answered the hand-over: a hung instance or another process holds it. Ending
    // without a word would leave the operator with no window and no reason.
    const std::string lock = guard.LockPath().string();
    kqb::WriteLog("start ended: the lock file " + lock + " is held by a process that did not answer", kqb::kLogSystem);
    QApplication app(argc, argv);
    const kqb::StartupErrorBox box = kqb::SilentLockHolderText(lock);
    QMessageBox::warning(nullptr, QString::fromStdString(box.caption), QString::fromStdString(box.text));
    return 1;
  }
  if (role == kqb::SingleInstanceGuard::Role::kUnguarded) {
    kqb::WriteLog("started without the single-instance guard: the lock file " + guard.LockPath().string() +
                      " could not be opened or locked",
                  kqb::kLogSystem);
  }

  int rc = 1;
  {
    QApplication app(argc, argv);
    kqb::ui::Station station;
    guard.Listen([&station, &app] {
      QMetaObject::invokeMethod(
          &app, [&station] { station.ComeToFront(); }, Qt::QueuedConnection);
    });
    if (station.Start()) rc = app.exec();
    guard.StopListening();  // no announcement may reach the windows once they are gone
  }
  return rc;
}
