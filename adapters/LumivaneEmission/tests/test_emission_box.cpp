// The adapter's message box inside a Qt program: the calibration's message appears in a box with an OK button,
// raised from the application's thread and from another thread alike, and the call waits for it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>
#include <thread>

#include "adapters/LumivaneEmission/LumivaneEmission.h"
#include "sim/fixture.h"
#include "sim/simulator.h"

namespace fs = std::filesystem;

namespace {

struct Seen {
  QStringList texts;
  QStringList buttons;
};

// Answers the next box that opens: notes its text and buttons and presses OK.
void AnswerBoxes(Seen& seen, QTimer& timer) {
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen.texts << box->text();
    for (auto* b : box->buttons()) seen.buttons << b->text();
    box->button(QMessageBox::Ok)->click();
  });
  timer.start(20);
}

}  // namespace

TEST(EmissionMessageBox, CalibrationMessageInAQtBox) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char arg0[] = "emission_box";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);

  const fs::path dir = fs::temp_directory_path() / ("kqb_emission_box_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "com");
  const std::string fixture =
      "[spectrometer lumivane]\nsign = direct\npixels = 2048\ncoefficients = 250, 0.36, 0, 0, 0, 0\n"
      "dark = 1000\nsaturation = 65535\nfullscale = 65535\nresponsivity = 50000\ntime_in_frame = no\n"
      "[station1]\npositions = 1\np1 = white cct=4000\n";
  kqb::sim::Fixture fx;
  std::string err;
  ASSERT_TRUE(kqb::sim::ParseFixture(fixture, dir.string(), fx, err)) << err;
  kqb::sim::Simulator sim(fx);
  ASSERT_TRUE(sim.Start((dir / "com").string(), err)) << err;
  ASSERT_TRUE(sim.Listen((dir / "ctl.sock").string(), err)) << err;
  ::setenv("KQB_SIM", (dir / "ctl.sock").c_str(), 1);
  ::setenv("KQB_EMISSION_DIR", dir.c_str(), 1);
  EXPECT_EQ(RQ_Emission_Init(), -1);  // no calibration file yet; the device is open

  Seen seen;
  QTimer timer;
  AnswerBoxes(seen, timer);
  float raw = 0;
  // The lamp is out: "increase the time", from the application's thread.
  EXPECT_EQ(RQ_Emission_Calib(50, 2, 5, 0, 2856, 1000, 0, nullptr, nullptr, &raw), -1);
  EXPECT_EQ(seen.texts, QStringList{"请增大积分时间!"});
  EXPECT_EQ(seen.buttons, QStringList{"OK"});

  // Lit and far too long: "decrease the time", from a worker thread while the application runs its loop.
  ASSERT_EQ(sim.Control("LIGHT 1 1").rfind("OK", 0), 0u);
  int rc = 0;
  std::thread worker([&] {
    rc = RQ_Emission_Calib(2000, 2, 5, 0, 2856, 1000, 0, nullptr, nullptr, &raw);
    QMetaObject::invokeMethod(
        &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(seen.texts, (QStringList{"请增大积分时间!", "请减小积分时间!"}));

  RQ_Emission_Close();
  ::unsetenv("KQB_SIM");
  ::unsetenv("KQB_EMISSION_DIR");
  sim.Stop();
  fs::remove_all(dir);
}
