#include "app/ui/main/qt_job_host.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/ui/tests/qt_app.h"

namespace kqb::ui {
namespace {

using namespace std::chrono_literals;

// A main window with the controls the host reaches by name, and a second screen with its own flow list.
struct Windows {
  QWidget main;
  QWidget screen;
  QLabel* status = new QLabel(&main);
  QLineEdit* positions = new QLineEdit(&main);
  QLineEdit* integration = new QLineEdit(&main);
  QCheckBox* leakage = new QCheckBox(&main);
  QListWidget* mainList = new QListWidget(&main);
  QListWidget* screenList = new QListWidget(&screen);
  Windows() {
    status->setObjectName("Label129");
    positions->setObjectName("Edit2");
    integration->setObjectName("Edit27");
    leakage->setObjectName("CheckBox2");
    mainList->setObjectName("lstdata");
    screenList->setObjectName("lstdata");
  }
};

// Spins the user-interface loop until done is set (or a time limit passes).
void ServeUntil(const std::atomic<bool>& done) {
  QElapsedTimer t;
  t.start();
  while (!done && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(QtJobHost, JobThreadCallsRunOnTheUserInterfaceThreadAndWait) {
  EnsureQtApp();
  Windows w;
  QtJobHost host(&w.main, &w.screen);
  w.positions->setText("3,,12");
  w.leakage->setChecked(true);
  w.mainList->addItem("17_20");
  w.screenList->addItem("5_1");

  Qt::HANDLE handlerThread = nullptr;
  std::atomic<bool> handlerDone{false};
  host.SetResultHandler([&](int position, int code) {
    handlerThread = QThread::currentThreadId();
    EXPECT_EQ(position, 4);
    EXPECT_EQ(code, kPositionPassed);
    std::this_thread::sleep_for(50ms);
    handlerDone = true;
  });

  std::atomic<bool> done{false};
  std::string positions, topMain, topScreenHidden;
  bool leak = false;
  bool resultReturnedAfterHandler = false;
  std::thread job([&] {
    host.ShowStatus("测试中,请稍候...");
    host.ShowIntegrationTime(120);
    positions = host.ReadPositionList();
    leak = host.ReadLeakageBox();
    topMain = host.ReadTopFlowRow(1).value_or("none");
    topScreenHidden = host.ReadTopFlowRow(2).value_or("none");  // the second screen is not visible
    host.PositionResult(4, kPositionPassed);
    resultReturnedAfterHandler = handlerDone;
    done = true;
  });
  ServeUntil(done);
  job.join();

  EXPECT_EQ(w.status->text(), "测试中,请稍候...");
  EXPECT_EQ(w.integration->text(), "120");
  EXPECT_EQ(positions, "3,,12");
  EXPECT_TRUE(leak);
  EXPECT_EQ(topMain, "17_20");
  EXPECT_EQ(topScreenHidden, "17_20");
  EXPECT_EQ(handlerThread, QThread::currentThreadId());
  EXPECT_TRUE(resultReturnedAfterHandler);

  w.mainList->clear();
  EXPECT_FALSE(host.ReadTopFlowRow(1).has_value());  // on the user-interface thread: direct
}

// A dialog's status goes to its named label only; a dialog registered without one shows the status nowhere,
// never in one of its captions.
TEST(QtJobHost, DialogStatusGoesToTheNamedLabelOnly) {
  EnsureQtApp();
  Windows w;
  QtJobHost host(&w.main, nullptr);
  QWidget withLabel, withoutLabel;
  auto* caption = new QLabel(QStringLiteral("X："), &withLabel);
  auto* stinfo = new QLabel(QStringLiteral("测试空闲！"), &withLabel);
  stinfo->setObjectName(QStringLiteral("stinfo"));
  auto* plain = new QLabel(QStringLiteral("标准值(lm)"), &withoutLabel);
  host.SetDialog(JobDialog::ColourCalibration, &withLabel, QStringLiteral("stinfo"));
  host.SetDialog(JobDialog::FluxCalibration, &withoutLabel, QString());

  host.ShowDialogStatus(JobDialog::ColourCalibration, "测试空闲");
  host.ShowDialogStatus(JobDialog::FluxCalibration, "测试空闲");
  host.ShowDialogStatus(JobDialog::PositionFlux, "测试空闲");  // not registered

  EXPECT_EQ(stinfo->text(), QStringLiteral("测试空闲"));
  EXPECT_EQ(caption->text(), QStringLiteral("X："));
  EXPECT_EQ(plain->text(), QStringLiteral("标准值(lm)"));
}

TEST(QtJobHost, ShutdownReleasesAWaitingCallAndLaterCallsReturnAtOnce) {
  EnsureQtApp();
  Windows w;
  auto host = std::make_unique<QtJobHost>(&w.main, nullptr);
  std::atomic<bool> returned{false};
  QtJobHost* raw = host.get();
  std::thread job([&returned, raw] {
    raw->ShowStatus("never shown");  // the user-interface loop is not running: this call waits
    returned = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned);
  host->BeginShutdown();
  job.join();  // no deadlock: the waiting call was released
  EXPECT_TRUE(returned);
  QCoreApplication::processEvents();  // the queued call now arrives and must not touch the label
  EXPECT_EQ(w.status->text(), "");

  std::string positions = "x";
  std::thread late([&positions, raw] {
    raw->ShowStatus("late");
    positions = raw->ReadPositionList();
  });
  late.join();  // returns without the loop running
  EXPECT_EQ(positions, "");
  host.reset();
  EXPECT_EQ(w.status->text(), "");
}

TEST(QtJobHost, DestroyingTheHostReleasesAWaitingJob) {
  EnsureQtApp();
  Windows w;
  auto host = std::make_unique<QtJobHost>(&w.main, nullptr);
  std::atomic<bool> entered{false};
  QtJobHost* raw = host.get();
  std::thread job([&entered, raw] {
    entered = true;
    raw->ReadLeakageBox();
  });
  while (!entered) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  host.reset();
  job.join();
  SUCCEED();
}

}  // namespace
}  // namespace kqb::ui
