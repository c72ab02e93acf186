// KQB7100D: the station program. The single-instance guard runs before anything else; a later start hands over
// to the running one and ends before it creates a window or touches a serial port.
#include <QApplication>
#include <QMetaObject>

#include "app/ui/main/station.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  kqb::SingleInstanceGuard guard;
  if (guard.Start() == kqb::SingleInstanceGuard::Role::kSecond) return 0;

  int rc = 1;
  {
    QApplication app(argc, argv);
    kqb::ui::Station station;
    guard.Listen([&station, &app] {
      QMetaObject::invokeMethod(&app, [&station] { station.ComeToFront(); }, Qt::QueuedConnection);
    });
    if (station.Start()) rc = app.exec();
    guard.StopListening();  // no announcement may reach the windows once they are gone
  }
  return rc;
}
