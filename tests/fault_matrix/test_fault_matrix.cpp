// The fault matrix through the whole program: the station object as the program builds it (data module, every
// window, the job host, the linked spectrometer libraries), offscreen, on the station simulator. One table: each
// device with each fault kind the simulator has. For each row a sorting run (F2) with the fault set must end
// within its time bound with the status text the station shows for it, must report exactly the positions it
// names as failed (never a row graded from a reading that failed), must show the status texts the station shows
// on the way (and no other), and must keep the window responsive; after "FAULT <device> clear" the next run
// measures every position normally. The spectrometer is the serial one, or a USB-type one served by the
// simulator's spectrum service (the SX-A through the USB library, the SX-B through the CH375 chip, the QUARNEL
// over EZ-USB).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDevice>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/config.h"
#include "app/engine/measurement_job.h"
#include "app/engine/power_supply.h"
#include "app/ui/main/flow_list_model.h"
#include "app/ui/main/main_window.h"
#include "app/ui/main/station.h"
#include "app/ui/tests/qt_app.h"
#include "platform/paths.h"
#include "sim/testing/sim_process.h"

namespace fs = std::filesystem;

namespace kqb::ui {
namespace {

constexpr int kPositions = 3;
// Flow-list columns: peak wavelength, forward voltage.
constexpr int kPeakColumn = 4, kVfColumn = 12;

[[maybe_unused]] ::testing::Environment* const kReleaseInputDevices =
    ::testing::AddGlobalTestEnvironment(new ReleaseInputDevices);

enum class Outcome {
  AllMeasured,     // the fault does not touch the run: every position measured
  AllFailed,       // every position reported as failed, the run goes on to its end
  FirstFailed,     // the first position fails, the others are measured
  FirstTwoFailed,  // the first two positions fail, the third is measured
  // the first position fails; whether a later one can be told from the late reply depends on when the two
  // arrive: each fails (no colour) or carries its own LED's value, and the end counts those that failed
  FirstFailedOthersOwnOrFailed,
  StopsBefore,  // the run stops before its first position, saying why in the status label and a message box
  Aborted,      // the run ends at its first position without a row (the fixture is out)
};

struct Row {
  const char* device;
  const char* fault;  // as given to FAULT <device> ...
  Outcome outcome;
  // The texts the status label shows between the run's "测试中,请稍候..." and its end, in this order; with the
  // end text these are the only ones it may show.
  std::vector<std::string> during;
  const char* status;    // the status label when the run has ended
  int boundMs;           // the run ends within this time
  int supply = 1;        // [Dian] dianyuan: 1 the tester board, 2 "88xx", 3 "IT62xx", 4 "IT68xx" on COM4
  int spectrometer = 1;  // [ComPort] Port2: 1 the serial one on COM1, 10 SX-A, 11 SX-B, 12 QUARNEL
};

const char* const kTesting = "测试中,请稍候...";
const char* const kFinished = "分选测试完毕";
// A position whose relay did not switch; one whose measurement failed; one that got no spectrum (the
// spectrometer's own text stays).
const std::vector<std::string> kNotLit = {"点亮失败"};
const std::vector<std::string> kFailed = {"测试失败"};
const std::vector<std::string> kNoSpectrum = {"光谱读取失败"};
// The end of a run with failed positions says how many failed and why; a spectrometer silent at three
// positions in a row stops the run with a message.
const char* const kOneNotLit = "分选测试完毕，失败1颗：点亮失败";
const char* const kOneFailed = "分选测试完毕，失败1颗：测试失败";
const char* const kAllFailed = "分选测试完毕，失败3颗：测试失败";
const char* const kOneNoSpectrum = "分选测试完毕，失败1颗：光谱读取失败";
const char* const kSpectrometerStopped = "光谱仪连续3次读取失败，测试停止";

// Relay polling ends after 1000 ms (20 ms steps); the tester's reply is awaited the light delay + 500 ms +
// integration time x AVG; each row's bound adds what the positions and the end step make of that, with room
// for a loaded machine.
const Row kRows[] = {
    // relay board: every switch fails (no reply, wrong or cut replies), and so does the end step's "close all";
    // a command whose reply did not come is owed it, and a command counts as switched only by the reply that
    // comes after every owed one
    {"relay", "noreply", Outcome::AllFailed, kNotLit, "复位失败", 12000},
    {"relay", "garbage", Outcome::AllFailed, kNotLit, "复位失败", 9000},
    {"relay", "short", Outcome::AllFailed, kNotLit, "复位失败", 12000},
    {"relay", "model", Outcome::AllFailed, kNotLit, "复位失败", 9000},
    // a reply later than the 1000 ms poll fails its switch and is the late command's, never the next one's: a
    // board always that late fails every switch; late once, the next switch is confirmed by its own reply
    {"relay", "late 1500", Outcome::AllFailed, kNotLit, "复位失败", 12000},
    {"relay", "late 1500 once", Outcome::FirstFailed, kNotLit, kOneNotLit, 9000},
    // a reply in two pieces is one reply
    {"relay", "split", Outcome::AllMeasured, {}, "分选测试完毕", 9000},
    // tester board: a reply that does not come, comes too late, is cut or is not a number fails its position
    {"tester", "noreply", Outcome::AllFailed, kFailed, kAllFailed, 9000},
    {"tester", "late 2000", Outcome::AllFailed, kFailed, kAllFailed, 12000},
    {"tester", "short", Outcome::AllFailed, kFailed, kAllFailed, 9000},
    {"tester", "garbage", Outcome::AllFailed, kFailed, kAllFailed, 9000},
    // late once: the first position fails, and its late reply is never taken for another position's. Replies are
    // counted: while one is owed, a position whose own reply cannot be told from the owed one fails too. Late
    // 600 ms, the reply comes while the second position waits for its own: the two cannot be told apart (the
    // board's latency is not known yet) and the third position is measured; late 1500 or 4000 ms, it comes after
    // the run, so both later positions fail; sent right after the next position's own reply, likewise
    {"tester", "late 600 once", Outcome::FirstTwoFailed, kFailed, "分选测试完毕，失败2颗：测试失败", 9000},
    {"tester", "late 1500 once", Outcome::AllFailed, kFailed, kAllFailed, 9000},
    {"tester", "late 4000 once", Outcome::AllFailed, kFailed, kAllFailed, 9000},
    {"tester", "behind once", Outcome::FirstFailedOthersOwnOrFailed, kFailed, "", 9000},
    {"tester", "split", Outcome::AllMeasured, {}, "分选测试完毕", 9000},
    // the identification is asked only by the port search; leakage testing is off, so its sign does not matter
    {"tester", "model", Outcome::AllMeasured, {}, "分选测试完毕", 9000},
    {"tester", "negative", Outcome::AllMeasured, {}, "分选测试完毕", 9000},
    // the fixture taken out: the run ends at once, with no row for the position and saying why
    {"fixture", "A", Outcome::Aborted, {}, "夹具被抽出，测试失败", 9000},
    // serial spectrometer (halvex): a frame is awaited 30 s, so the silent and the cut frame are set for one
    // frame only (the first position's); a late frame within the 30 s is taken; frames of random bytes are no
    // spectrum, and three positions in a row without one stop the run
    {"spectrometer", "noreply once", Outcome::FirstFailed, kNoSpectrum, kOneNoSpectrum, 45000},
    {"spectrometer", "short once", Outcome::FirstFailed, kNoSpectrum, kOneNoSpectrum, 45000},
    {"spectrometer", "late 3000", Outcome::AllMeasured, {}, "分选测试完毕", 20000},
    {"spectrometer", "garbage", Outcome::AllFailed, kNoSpectrum, kSpectrometerStopped, 20000},
    {"spectrometer", "split", Outcome::AllMeasured, {}, "分选测试完毕", 9000},
    {"spectrometer", "stuck", Outcome::AllMeasured, {}, "分选测试完毕", 9000},
    // each supply family, opened and programmed as the test-conditions dialog does: a reply in two pieces is one
    // reply; a supply that does not answer (no reply, a late one, printable garbage) stops the run before it
    // lights anything, naming the supply and its port
    {"supply", "split", Outcome::AllMeasured, {}, "分选测试完毕", 9000, 2},
    {"supply", "noreply", Outcome::StopsBefore, {}, "电源无响应，测试停止：88xx COM4", 9000, 2},
    {"supply", "late 3000", Outcome::StopsBefore, {}, "电源无响应，测试停止：88xx COM4", 9000, 2},
    {"supply", "garbage", Outcome::StopsBefore, {}, "电源无响应，测试停止：88xx COM4", 9000, 2},
    {"supply", "split", Outcome::AllMeasured, {}, "分选测试完毕", 9000, 3},
    {"supply", "noreply", Outcome::StopsBefore, {}, "电源无响应，测试停止：IT62xx COM4", 9000, 3},
    {"supply", "late 3000", Outcome::StopsBefore, {}, "电源无响应，测试停止：IT62xx COM4", 9000, 3},
    {"supply", "garbage", Outcome::StopsBefore, {}, "电源无响应，测试停止：IT62xx COM4", 9000, 3},
    {"supply", "split", Outcome::AllMeasured, {}, "分选测试完毕", 9000, 4},
    {"supply", "noreply", Outcome::StopsBefore, {}, "电源无响应，测试停止：IT68xx COM4", 9000, 4},
    {"supply", "late 3000", Outcome::StopsBefore, {}, "电源无响应，测试停止：IT68xx COM4", 9000, 4},
    {"supply", "garbage", Outcome::StopsBefore, {}, "电源无响应，测试停止：IT68xx COM4", 9000, 4},
    // USB-type spectrometers: a device that is gone (it answers no request), or sends values that are no numbers
    // or too few of them, gives no spectrum at any position, and the run stops after the third; gone for one
    // request only, the first position alone fails
    {"sxa1", "noreply", Outcome::AllFailed, kNoSpectrum, kSpectrometerStopped, 9000, 1, 10},
    {"sxa1", "noreply once", Outcome::FirstFailed, kNoSpectrum, kOneNoSpectrum, 9000, 1, 10},
    {"sxa1", "garbage", Outcome::AllFailed, kNoSpectrum, kSpectrometerStopped, 9000, 1, 10},
    {"sxa1", "short", Outcome::AllFailed, kNoSpectrum, kSpectrometerStopped, 9000, 1, 10},
    {"ch3751", "noreply", Outcome::AllFailed, kNoSpectrum, kSpectrometerStopped, 9000, 1, 11},
    {"ezusb1", "noreply", Outcome::AllFailed, kNoSpectrum, kSpectrometerStopped, 9000, 1, 12},
};

// The simulator's spectrometer the station's spectrometer type reads.
std::string SpectrometerSection(int type) {
  switch (type) {
    case 10:  // 12 bits, counts above the dark level
      return "[spectrometer sxa1]\nsign = direct\ndark = 200\nfullscale = 4095\nsaturation = 3800\n"
             "responsivity = 20000\ntime_in_frame = no\n";
    case 11:
      return "[spectrometer ch3751]\ndark = 30000\nsaturation = 20000\nresponsivity = 60000\ntime_in_frame = no\n";
    case 12:
      return "[spectrometer ezusb1]\nsign = direct\ndark = 1000\nsaturation = 38000\nresponsivity = 80000\n"
             "time_in_frame = no\n";
    default: return "[spectrometer]\nport = 1\ninitial_time = 10\n";
  }
}

// Every text the status label shows, in order (a text repeated at once counts once). An application event
// filter looks at the label before each event the window's thread delivers: a text set by one event is seen
// before the next can replace it, however quickly the job goes on.
class StatusTexts : public QObject {
 public:
  explicit StatusTexts(QLabel* label) : label_(label) { QApplication::instance()->installEventFilter(this); }
  ~StatusTexts() override { QApplication::instance()->removeEventFilter(this); }
  void Look() {
    const QString t = label_->text();
    if (t == last_) return;
    last_ = t;
    seen_.push_back(t.toStdString());
  }
  const std::vector<std::string>& Seen() const { return seen_; }

 protected:
  bool eventFilter(QObject*, QEvent*) override {
    Look();
    return false;
  }

 private:
  QLabel* label_;
  QString last_;
  std::vector<std::string> seen_;
};

std::string Joined(const std::vector<std::string>& texts) {
  std::string s;
  for (const auto& t : texts) s += (s.empty() ? "\"" : " \"") + t + "\"";
  return s.empty() ? "none" : s;
}

class FaultMatrix : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    const Row& row = GetParam();
    static const char* const kModels[] = {"", "", "m88", "it6200", "it68xx"};
    const std::string supply =
        row.supply > 1 ? std::string("[supply]\nport = 4\nmodel = ") + kModels[row.supply] + "\n" : std::string();
    const bool usb = row.spectrometer != 1;
    EnsureQtApp();
    savedCwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kqb_fault_matrix_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "com");
    fs::current_path(dir_);
    SetAppPath(dir_);
    {
      std::ofstream ini(dir_ / "KQB7100.ini", std::ios::binary);
      ini << "[ComPort]\r\nPort2=" << row.spectrometer
          << "\r\nPort4=4\r\n[Other]\r\nShiJian=0\r\nshijian1=0\r\nshijian2=5\r\nLanguage=Chinese\r\n"
             "[Dian]\r\nzhu="
          << kPositions << "\r\nfu=0\r\njifentime=10\r\nAVG=1\r\ndianyuan=" << row.supply
          << "\r\ntestdl=20\r\nxianya=30\r\ngtlmin=0\r\n"
             "zuhe=2\r\nshowmoshi=1\r\nguangputype=2\r\nledtype=1\r\n";
    }
    if (usb) {
      // The program folder's device files, as the drivers read them beside the program: the SX-A's device
      // number is line 7 of "Sensitive.txt".
      for (const char* f : {"Sensitive.txt", "Scalib_CIE.txt"}) fs::copy_file(ExeDir() / f, dir_ / f);
    }
    ::setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);
    ::setenv("KQB_LOG_QUIET", "1", 1);
    const simtest::StationDir station(dir_);
    simtest::SimOptions o;
    o.binary = fs::path(std::getenv("KQB_TEST_BIN")) / "kqbsim";
    o.comDir = dir_ / "com";
    o.fixture = station.WriteFixture("[sim]\nseed = 4\n[relay]\nport = 5\n[tester]\nport = 3\nreply_delay = 2\n" +
                                     SpectrometerSection(row.spectrometer) + supply +
                                     "[station1]\npositions = " + std::to_string(kPositions) +
                                     "\ndefault = mono peak=455 width=20 vf=3.1 ir=0.02\np2 = vf=3.15\np3 = vf=3.2\n");
    o.socket = simtest::ShortSocketPath(dir_.string());
    ASSERT_TRUE(sim_.Start(o)) << sim_.Output();
    // The USB-type libraries reach their device through the simulator's socket.
    if (usb) ::setenv("KQB_SIM", o.socket.c_str(), 1);

    ConfigPara = TConfigPara{};
    PositionArrays = TPositionArrays{};
    TestBusy.store(0);
    station_ = std::make_unique<Station>();
    ASSERT_TRUE(station_->Start([](const QString&, const QString& t) { ADD_FAILURE() << t.toStdString(); }));
    window_ = station_->Forms()->mainWindow;
    ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 20000));
    ASSERT_EQ(ConfigPara.RelayPort, 5);
    ASSERT_EQ(ConfigPara.TesterPort, 3);
    if (row.supply > 1) OpenSupply(row.supply);
  }

  // The supply opened and programmed as the test-conditions dialog's confirm does (30 V limit, 20 mA).
  static void OpenSupply(int kind) {
    SupplyCalls& s = LinkedSupplies();
    if (kind == 2) {
      ASSERT_EQ(s.M88_OpenCom(4), 0);
      s.M88ControlMethod(1);
      s.M88WriteVF(30);
      s.M88OutPutSet(1);
    } else if (kind == 3) {
      ASSERT_EQ(s.IT6200comopen(4), 0);
      s.IT6200ControlMethod(1);
      s.IT6200writeMaxVF(30);
      s.IT6200writeMaxmA(21);
      s.IT6200writeVF(30);
      s.IT6200writemA(20);
      s.IT6200outputset(1);
    } else {
      ASSERT_EQ(s.IT68xxcomopen(4), 0);
      s.IT68xxControlMethod(1);
      s.IT68xxwriteMaxVF(30);
      s.IT68xxwritemA(0.02);
      s.IT68xxwriteVF(30);
      s.IT68xxoutputset(1);
    }
  }
  void TearDown() override {
    if (savedCwd_.empty()) return;  // set-up stopped before anything was set up
    WaitUntil([] { return !JobRunning(); }, 30000);
    station_.reset();
    sim_.Stop();
    ::unsetenv("KQB_SIM");
    fs::current_path(savedCwd_);
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }

  bool Idle() const { return !JobRunning() && TestBusy.load() == 0; }
  int Rows() const { return window_->FlowListWidget()->rowCount(); }

  struct Run {
    bool ended = false;
    qint64 ms = 0;
    qint64 longestGapMs = 0;  // the longest time the window's event loop did not get to a timer tick
    std::string status;
    int failed = 0, tested = 0;
    std::vector<std::string> boxes;  // texts of the message boxes shown
    std::vector<std::string> texts;  // the status label's texts from the key on, in order
  };
  // One sorting run from its key, waiting for its end with the event loop running.
  Run SortingRun(int boundMs) {
    Run r;
    for (int p = 0; p < kPositions; ++p) ConfigPara.MainTested.at(size_t(p)) = 0;
    QElapsedTimer gap, total;
    QTimer tick;
    tick.setInterval(20);
    gap.start();
    QObject::connect(&tick, &QTimer::timeout, [&] {
      r.longestGapMs = std::max(r.longestGapMs, gap.restart());
      // A message box the run shows is read and closed, as an operator would.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        r.boxes.push_back(box->text().toStdString());
        box->done(QMessageBox::Ok);
      }
    });
    tick.start();
    total.start();
    window_->StatusLabel()->clear();  // what an earlier run or the start-up left is no text of this run
    StatusTexts texts(window_->StatusLabel());
    QTest::keyClick(window_, Qt::Key_F2);
    r.ended = WaitUntil([&] { return Idle(); }, boundMs);
    r.ms = total.elapsed();
    tick.stop();
    QApplication::processEvents();
    texts.Look();
    r.texts = texts.Seen();
    r.status = window_->StatusLabel()->text().toStdString();
    for (int p = 0; p < kPositions; ++p) {
      r.tested += ConfigPara.MainTested.at(size_t(p));
      r.failed += PositionArrays.Main.PhosphorState.at(size_t(p)) == 4 ? 1 : 0;
    }
    return r;
  }

  // The run shows "测试中,请稍候..." first, then the texts `during` names in that order, and ends with `end`; no
  // other text (nothing that claims a success the run did not have).
  static void ExpectTexts(const Run& r, const std::vector<std::string>& during, const char* end) {
    const std::string seen = Joined(r.texts);
    ASSERT_FALSE(r.texts.empty()) << "the status label showed nothing";
    EXPECT_EQ(r.texts.front(), kTesting) << seen;
    EXPECT_EQ(r.texts.back(), end) << seen;
    std::size_t at = 0;
    for (const std::string& t : r.texts) {
      if (at < during.size() && t == during[at]) ++at;
      else if (t != kTesting && t != end && std::find(during.begin(), during.end(), t) == during.end())
        ADD_FAILURE() << "the run showed \"" << t << "\": " << seen;
    }
    EXPECT_EQ(at, during.size()) << "expected " << Joined(during) << " during the run; it showed " << seen;
  }

  // Row i from the top belongs to a failed position: it shows no peak wavelength (nothing of another LED).
  void ExpectNoColour(int i) const {
    EXPECT_EQ(window_->FlowListWidget()->text(i, kPeakColumn).toDouble(), 0) << "row " << i;
  }

  // The newest rows show the forward voltage of their own LED (3.1, 3.15 and 3.2 V at positions 1 to 3), read
  // from the tester board or the supply, and their peak wavelength (455 nm), read from the spectrometer: a
  // measured row carries its own LED's reading, never another position's. The newest row is the last position.
  void ExpectForwardVoltages(int rows) const {
    for (int i = 0; i < rows && i < Rows(); ++i) {
      const FlowListView* list = window_->FlowListWidget();
      const int position = kPositions - i;
      const double vf = position == 1 ? 3.1 : position == 2 ? 3.15 : 3.2;
      EXPECT_NEAR(list->text(i, kVfColumn).trimmed().toDouble(), vf, 0.0051)
          << "row " << i << " (position " << position << ")";
      EXPECT_NEAR(list->text(i, kPeakColumn).toDouble(), 455, 3) << "row " << i;
    }
  }

  fs::path savedCwd_, dir_;
  simtest::SimProcess sim_;
  std::unique_ptr<Station> station_;
  MainWindow* window_ = nullptr;
};

TEST_P(FaultMatrix, RunEndsOrGoesOnAsTheStationMustAndTheNextRunAfterClearMeasures) {
  const Row& row = GetParam();
  const bool fixture = std::string(row.device) == "fixture";
  ASSERT_EQ(sim_.Control(fixture ? std::string("FIXTURE ") + row.fault + " out"
                                 : std::string("FAULT ") + row.device + " " + row.fault),
            "OK");
  const int rowsBefore = Rows();
  const Run r = SortingRun(row.boundMs);
  ASSERT_TRUE(r.ended) << "the run did not end within " << row.boundMs << " ms";
  EXPECT_LT(r.longestGapMs, 500) << "the window did not respond for " << r.longestGapMs << " ms";
  const std::string status = row.outcome == Outcome::FirstFailedOthersOwnOrFailed
                                 ? std::string("分选测试完毕，失败") + std::to_string(r.failed) + "颗：测试失败"
                                 : std::string(row.status);
  EXPECT_EQ(r.status, status);
  ExpectTexts(r, row.during, status.c_str());
  // A message box only where the run stops with one.
  if (row.outcome != Outcome::StopsBefore) {
    if (std::string(row.status) == kSpectrometerStopped) {
      EXPECT_EQ(r.boxes, std::vector<std::string>{kSpectrometerStopped});
    } else {
      EXPECT_TRUE(r.boxes.empty()) << r.boxes.front();
    }
  }
  switch (row.outcome) {
    case Outcome::AllMeasured:
      EXPECT_EQ(r.tested, kPositions);
      EXPECT_EQ(r.failed, 0);
      EXPECT_EQ(Rows() - rowsBefore, kPositions);
      ExpectForwardVoltages(kPositions);
      break;
    case Outcome::AllFailed:
      EXPECT_EQ(r.tested, kPositions);
      EXPECT_EQ(r.failed, kPositions) << "a position was graded from a reading that failed";
      ASSERT_EQ(Rows() - rowsBefore, kPositions);
      for (int i = 0; i < kPositions; ++i) ExpectNoColour(i);
      break;
    case Outcome::FirstFailed:
      EXPECT_EQ(r.tested, kPositions);
      EXPECT_EQ(r.failed, 1);
      EXPECT_EQ(PositionArrays.Main.PhosphorState.at(0), 4) << "the first position is not the failed one";
      ASSERT_EQ(Rows() - rowsBefore, kPositions);
      ExpectNoColour(kPositions - 1);  // the newest row is at the top
      ExpectForwardVoltages(kPositions - 1);
      break;
    case Outcome::FirstTwoFailed:
      EXPECT_EQ(r.tested, kPositions);
      EXPECT_EQ(r.failed, 2);
      EXPECT_EQ(PositionArrays.Main.PhosphorState.at(0), 4);
      EXPECT_EQ(PositionArrays.Main.PhosphorState.at(1), 4);
      ASSERT_EQ(Rows() - rowsBefore, kPositions);
      ExpectNoColour(1);
      ExpectNoColour(2);
      ExpectForwardVoltages(1);
      break;
    case Outcome::FirstFailedOthersOwnOrFailed:
      EXPECT_EQ(r.tested, kPositions);
      EXPECT_EQ(PositionArrays.Main.PhosphorState.at(0), 4);
      ASSERT_EQ(Rows() - rowsBefore, kPositions);
      for (int i = 0; i < kPositions; ++i) {
        const int position = kPositions - i;  // the newest row is the last position
        if (PositionArrays.Main.PhosphorState.at(size_t(position - 1)) == 4) {
          ExpectNoColour(i);
        } else {
          const double vf = position == 2 ? 3.15 : 3.2;
          EXPECT_NEAR(window_->FlowListWidget()->text(i, kVfColumn).trimmed().toDouble(), vf, 0.0051)
              << "row " << i << " (position " << position << ") carries another position's value";
        }
      }
      break;
    case Outcome::Aborted:
      EXPECT_EQ(r.tested, 1);
      EXPECT_EQ(Rows() - rowsBefore, 0);
      break;
    case Outcome::StopsBefore:
      EXPECT_EQ(r.tested, 0);
      EXPECT_EQ(Rows() - rowsBefore, 0);
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_EQ(r.boxes[0], row.status);
      break;
  }

  ASSERT_EQ(sim_.Control(fixture ? std::string("FIXTURE ") + row.fault + " in"
                                 : std::string("FAULT ") + row.device + " clear"),
            "OK");
  // A late reply is still on its way: it comes before the next run, which is to show that the station measures
  // normally again. A reply that never came is owed until it is given up (relay 5 s, tester 10 s after replies
  // began to be owed): until then the board's replies confirm nothing, so the next run waits for that too.
  {
    const std::string f = row.fault, device = row.device;
    int waitMs = 0;
    if (f.rfind("late ", 0) == 0) waitMs = std::atoi(f.c_str() + 5) + 1000;
    // A tester reply arriving between runs is read by the start-frame handler, not counted: the owed switch is
    // given up 10 s after it began to be owed.
    if (device == "tester" && f.rfind("late ", 0) == 0) waitMs = 10500;
    if (device == "relay" && (f == "noreply" || f == "short")) waitMs = 5500;
    if (device == "tester" && f == "noreply") waitMs = 10500;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs - r.ms) QTest::qWait(20);
  }
  const int rowsCleared = Rows();
  const Run next = SortingRun(30000);
  ASSERT_TRUE(next.ended);
  EXPECT_EQ(next.status, "分选测试完毕");
  EXPECT_EQ(next.tested, kPositions);
  EXPECT_EQ(next.failed, 0) << "after clear the run did not measure normally";
  ExpectTexts(next, {}, kFinished);
  EXPECT_EQ(Rows() - rowsCleared, kPositions);
  ExpectForwardVoltages(kPositions);
  std::printf("[ fault    ] %s %s: %s\n", row.device, row.fault, Joined(r.texts).c_str());
  std::printf("[ fault    ] %s %s: %lld ms, longest gap %lld ms, \"%s\", %d of %d failed, %zu boxes%s%s\n", row.device,
              row.fault, static_cast<long long>(r.ms), static_cast<long long>(r.longestGapMs), r.status.c_str(),
              r.failed, r.tested, r.boxes.size(), r.boxes.empty() ? "" : ": ",
              r.boxes.empty() ? "" : r.boxes[0].c_str());
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.device << " " << row.fault << " (spectrometer type " << row.spectrometer << ", supply " << row.supply
      << ")";
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string s = std::string(info.param.device) + (info.param.supply > 1 ? std::to_string(info.param.supply) : "") +
                  "_" + info.param.fault;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(EachDeviceAndFault, FaultMatrix, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace kqb::ui
