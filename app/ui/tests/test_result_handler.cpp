// The result handler over fake lists and maps: rows, bins, per-position arrays, the low-flux rule and the rule
// table's failure path.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QProgressBar>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/binning/bin_model.h"
#include "app/engine/acquisition.h"
#include "app/engine/config.h"
#include "app/engine/flow_list_csv.h"
#include "app/engine/log.h"
#include "app/ui/main/flow_list_columns.h"
#include "app/ui/main/flow_list_model.h"
#include "app/ui/main/result_handler.h"
#include "app/ui/report/report_module.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

struct FakeList : FlowList {
  struct Row {
    QString caption;
    QStringList texts;
    int state = 0;
  };
  std::vector<Row> rows;  // newest first
  int InsertTop(const QString& caption, const QStringList& texts) override {
    rows.insert(rows.begin(), Row{caption, texts, 0});
    return 0;
  }
  void AppendTexts(int row, const QStringList& texts) override { rows[static_cast<size_t>(row)].texts += texts; }
  void SetStateIcon(int row, int state) override { rows[static_cast<size_t>(row)].state = state; }
};

struct MapCall {
  int position, lParam, binNo, state;
  std::string name;
};

struct Msg {
  ResultRecord result;
  float current = 0, vf = 0, leakage = 0;
};

// The four displays of a result, over one SDCM ellipse around D65 and pictures drawn in dir.
struct Displays {
  Displays(const BinModel& bins, const TConfigPara& cfg, const std::filesystem::path& dir)
      : table(Table()), cie(bins, cfg), sdcm(table, cfg), d(cie, sdcm, chart, bar, cfg) {
    d.SetPictureFolder(dir);
    d.drawten(true, 0, 0);
  }
  static TSdcmTable Table() {
    TSdcmTable t;
    t.Count = 1;
    t.Names = {"T"};
    t.Centres[0] = {0.3127, 0.3291};
    t.Metric[0] = {86, -40, 45};
    return t;
  }
  TSdcmTable table;
  CieDiagram cie;
  SdcmView sdcm;
  SpectrumChart chart;
  QProgressBar bar;
  ResultDisplays d;
};

class Handler : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("kqb_handler_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(dir_);
    Write("KQB7100.ini", "[Dian]\r\nbj5=1\r\n");
    Write("bins.ini",
          "[SortVF]\r\nV1=3.00,3.10,\r\nV2=3.10,3.20,\r\n[SortRa]\r\nR1=80,90,\r\n"
          "[Substandard]\r\nVf=61\r\nΦv=62\r\nX,Y=63\r\nλd=64\r\nλp=65\r\nTc=66\r\nIr=67\r\nother=68\r\nRa=69\r\n");
    bins_.LoadBinsFromIni(dir_ / "bins.ini", BinOptions{1});
    bins_.LoadRejectBins(dir_ / "bins.ini");
    cfg_.zhu = cfg_.fu = 4;
    cfg_.Station = 1;
    cfg_.zuhe = 2;
    cfg_.showmoshi = 1;
    cfg_.gtlmin = 5;
    cfg_.Vfmin = 3.0;
    cfg_.vfmax = 3.5;
    cfg_.vfbin = 80;
    cfg_.sewen = 4500;
    cfg_.sewen2 = 5500;
    cfg_.RunNumber = 12;
    cfg_.RunSequence = 7;
    cfg_.Port2 = 11;
    cfg_.offggl = 2;
    ResizePositionArrays(cfg_, arrays_);
    msg_.result[rr::kCct] = 5000.4;
    msg_.result[rr::kX] = 0.31274;
    msg_.result[rr::kY] = 0.32918;
    msg_.result[rr::kRa] = 85;
    msg_.result[rr::kFlux] = 120;
    msg_.result[rr::kIntensity] = 33.3;
    msg_.current = 350;
    msg_.vf = 3.05f;
    msg_.leakage = 1.5f;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  ResultHandler Make(ResultDisplays* displays = nullptr) {
    ResultHandler::Hooks h;
    h.mainList = &main_;
    h.deputyList = &deputy_;
    h.secondScreenVisible = [this] { return screen_; };
    h.updateMainMap = [this](int p, int l, int b, int s, const std::string& n) { mainMap_.push_back({p, l, b, s, n}); };
    h.updateDeputyMap = [this](int p, int l, int b, int s, const std::string& n) {
      deputyMap_.push_back({p, l, b, s, n});
    };
    h.opticalPowerFromSpectrum = [] { return 10.5; };
    h.showError = [this](const QString& t) { errors_.push_back(t); };
    h.now = [] { return std::chrono::system_clock::from_time_t(1714550950); };
    h.dataDir = dir_;
    return ResultHandler(cfg_, arrays_, bins_, displays, BindTestMsg(msg_), h);
  }

  std::filesystem::path dir_;
  BinModel bins_;
  TConfigPara cfg_;
  TPositionArrays arrays_;
  Msg msg_;
  FakeList main_, deputy_;
  bool screen_ = false;
  std::vector<MapCall> mainMap_, deputyMap_;
  std::vector<QString> errors_;
};

TEST_F(Handler, CombinedModeRowBinAndPosition) {
  ResultHandler h = Make();
  int lParam = 2;
  h.WmTestMessage(3, lParam);
  EXPECT_EQ(lParam, 2);
  ASSERT_EQ(main_.rows.size(), 1u);
  const auto& row = main_.rows[0];
  EXPECT_EQ(row.caption, QStringLiteral("12_7"));
  ASSERT_EQ(row.texts.size(), 20);
  EXPECT_EQ(row.texts[0], QStringLiteral("5000"));
  EXPECT_EQ(row.texts[1], QStringLiteral("0"));
  EXPECT_EQ(row.texts[5], QStringLiteral("0.3127"));
  EXPECT_EQ(row.texts[10], QStringLiteral("21.00"));  // optical power from the spectrum × offggl
  EXPECT_EQ(row.texts[11], QStringLiteral("3.050"));
  EXPECT_EQ(row.texts[14], QStringLiteral("112.41"));
  EXPECT_EQ(row.texts[16], QStringLiteral("1.50"));
  EXPECT_EQ(row.texts[17], QStringLiteral("1"));
  EXPECT_EQ(row.texts[18], QStringLiteral("V1R1"));
  EXPECT_EQ(row.state, kSortPass);
  EXPECT_EQ(cfg_.LastBinNo, 1);
  EXPECT_EQ(cfg_.LastBinName, "V1R1");
  EXPECT_NEAR(cfg_.LastEfficacy, 112.41, 0.01);
  EXPECT_EQ(arrays_.Main.BinNo[2], 1);
  EXPECT_EQ(arrays_.Main.BinName[2], "V1R1");
  EXPECT_NEAR(arrays_.Main.Efficacy[2], 112.41, 0.01);
  ASSERT_EQ(mainMap_.size(), 1u);
  EXPECT_EQ(mainMap_[0].position, 3);
  EXPECT_EQ(mainMap_[0].lParam, 2);
  EXPECT_EQ(mainMap_[0].state, kSortPass);
  EXPECT_TRUE(deputyMap_.empty());
  // The snapshot keeps this result whatever the record holds next.
  msg_.result[rr::kCct] = 1;
  EXPECT_EQ(h.LastResult().result[rr::kCct], 5000.4);
  EXPECT_EQ(h.LastResult().binName, "V1R1");

  // Type 13 takes the optical power from the record; Vf outside the window gives vfbin and stays a pass.
  cfg_.Port2 = 13;
  msg_.vf = 3.6f;
  msg_.result[rr::kCct] = 5000.4;
  h.WmTestMessage(3, lParam);
  EXPECT_EQ(main_.rows[0].texts[10], QStringLiteral("33.30"));
  EXPECT_EQ(main_.rows[0].texts[17], QStringLiteral("80"));
  EXPECT_EQ(main_.rows[0].state, kSortReject);  // 3.6 V has no Vf bin: the Vf reject, renumbered 80
  EXPECT_EQ(main_.rows.size(), 2u);
}

TEST_F(Handler, LowFluxClearsTheResultAndItsOwnStationsValues) {
  cfg_.Station = 2;
  for (auto* st : {&arrays_.Main, &arrays_.Deputy}) {
    st->Tc[1] = 5000;
    st->x[1] = 0.3;
    st->Flux[1] = 120;
    st->Leakage[1] = 1;
  }
  screen_ = true;
  msg_.result[rr::kFlux] = 4.999;
  msg_.result.SpectrumAt(500) = 77;
  msg_.result.R(9) = 50;
  ResultHandler h = Make();
  int lParam = 2;
  h.WmTestMessage(2, lParam);
  EXPECT_EQ(lParam, 5);
  EXPECT_EQ(msg_.result[rr::kCct], 0);
  EXPECT_EQ(msg_.result[rr::kFlux], 0);
  EXPECT_EQ(msg_.result.SpectrumAt(500), 77);
  EXPECT_EQ(msg_.result.R(9), 50);
  EXPECT_EQ(msg_.vf, 3.05f);
  EXPECT_EQ(arrays_.Deputy.Tc[1], 0);
  EXPECT_EQ(arrays_.Deputy.Flux[1], 0);
  EXPECT_EQ(arrays_.Main.Tc[1], 5000);  // the other station is untouched
  ASSERT_EQ(deputy_.rows.size(), 1u);
  EXPECT_TRUE(main_.rows.empty());
  EXPECT_EQ(deputy_.rows[0].texts[0], QStringLiteral("0"));
  EXPECT_EQ(deputy_.rows[0].texts[8], QStringLiteral("0.000"));
  ASSERT_EQ(deputyMap_.size(), 1u);
  EXPECT_EQ(deputyMap_[0].lParam, 5);
  EXPECT_TRUE(mainMap_.empty());

  // The limit itself is not low.
  msg_.result[rr::kFlux] = 5.0;
  lParam = 2;
  h.WmTestMessage(2, lParam);
  EXPECT_EQ(lParam, 2);
  EXPECT_EQ(deputy_.rows[0].texts[8], QStringLiteral("5.000"));
}

TEST_F(Handler, AFailedPositionIsNeverGradedWithThePreviousLedsValues) {
  // The record still holds the previous LED (a pass); the job reports 5 for this position.
  ResultHandler h = Make();
  int lParam = 5;
  h.WmTestMessage(1, lParam);
  EXPECT_EQ(lParam, 5);
  EXPECT_EQ(main_.rows[0].texts[0], QStringLiteral("0"));
  EXPECT_EQ(main_.rows[0].texts[5], QStringLiteral("0.0000"));
  EXPECT_EQ(main_.rows[0].texts[10], QStringLiteral("0.00"));  // no optical power of the previous acquisition
  EXPECT_EQ(main_.rows[0].state, kSortReject);
  EXPECT_NE(cfg_.LastBinNo, 1);
  EXPECT_EQ(mainMap_[0].lParam, 5);
}

// A position the job reports without a result (here an empty position): with every rule-table switch off the
// first rule would match anything, and the pictures would cross the cleared point. It is a reject, and no point
// is drawn for it.
TEST_F(Handler, APositionWithoutAResultIsNeitherPassedNorDrawn) {
  cfg_.zuhe = 1;
  Write("KQB7100.ini", "[Dian]\r\n");
  Write("sdfenxuan.csv", "t\r\nh\r\n1,chip 1,5,A,3.00,3.10,0,1,0,0,0,0,0,0,0,0,,,,,0,1,0,1,0,1,0,1,\r\n");
  cfg_.ledtype = 1;
  Displays shown(bins_, cfg_, dir_);
  ResultDisplays& d = shown.d;
  ResultHandler h = Make(&d);
  int lParam = 2;
  h.WmTestMessage(1, lParam);  // the LED before: passes the first rule
  ASSERT_EQ(main_.rows[0].state, kSortPass);
  ASSERT_FALSE(main_.rows[0].texts[15].isEmpty());
  lParam = 5;
  h.WmTestMessage(2, lParam);
  EXPECT_EQ(main_.rows[0].state, kSortReject);
  EXPECT_EQ(main_.rows[0].texts[17], QStringLiteral("68"));
  EXPECT_EQ(arrays_.Main.BinNo[1], 68);
  EXPECT_EQ(mainMap_.back().state, kSortReject);
  EXPECT_EQ(main_.rows[0].texts[15], QString()) << "no SDCM step of a point that is not there";
  EXPECT_EQ(main_.rows[0].texts[5], QStringLiteral("0.0000"));
}

TEST_F(Handler, HiddenSecondScreenShowsTheDeputyResultOnTheMainMaps) {
  cfg_.Station = 2;
  arrays_.Deputy.Tc[0] = 4321;
  arrays_.Deputy.Ra[0] = 88;
  arrays_.Main.Tc[0] = 1;
  ResultHandler h = Make();
  int lParam = 2;
  h.WmTestMessage(1, lParam);
  ASSERT_EQ(main_.rows.size(), 1u);
  EXPECT_TRUE(deputy_.rows.empty());
  EXPECT_EQ(arrays_.Main.Tc[0], 4321);
  EXPECT_EQ(arrays_.Main.Ra[0], 88);
  EXPECT_EQ(arrays_.Main.BinName[0], "V1R1");
  EXPECT_EQ(arrays_.Deputy.BinName[0], "");
  EXPECT_NEAR(arrays_.Deputy.Efficacy[0], 112.41, 0.01);  // the efficacy goes to its own station
  EXPECT_EQ(mainMap_.size(), 1u);
  EXPECT_TRUE(deputyMap_.empty());
  // A position beyond the arrays changes no array and still lists the result.
  h.WmTestMessage(99, lParam);
  EXPECT_EQ(main_.rows.size(), 2u);
}

TEST_F(Handler, RuleTableModeSwitchesAreReadPerResultAndAFailureStillBinsTheLed) {
  cfg_.zuhe = 1;
  Write("sdfenxuan.csv", "t\r\nh\r\n1,chip 1,5,A,3.00,3.10,0,1,0,0,0,0,0,0,0,0,,,,,0,1,0,1,0,1,0,1,\r\n");
  ResultHandler h = Make();
  int lParam = 2;
  h.WmTestMessage(1, lParam);
  EXPECT_EQ(cfg_.LastBinNo, 5);
  EXPECT_EQ(main_.rows[0].texts[18], QStringLiteral("A"));
  EXPECT_TRUE(cfg_.bj5);
  // Switch the Ra criterion on between two results: the row's Ra 0..1 no longer holds.
  Write("KQB7100.ini", "[Dian]\r\nbj5=1\r\nbj7=1\r\n");
  h.WmTestMessage(1, lParam);
  EXPECT_EQ(cfg_.LastBinNo, 69);
  EXPECT_EQ(main_.rows[0].state, kSortReject);

  // A missing rule table: the "other" reject bin, the row completed, the maps updated, one message only.
  std::filesystem::remove(dir_ / "sdfenxuan.csv");
  SetAppPath(dir_);  // the log folder
  h.WmTestMessage(2, lParam);
  h.WmTestMessage(3, lParam);
  EXPECT_EQ(cfg_.LastBinNo, 68);
  EXPECT_EQ(main_.rows[0].texts.size(), 20);
  EXPECT_EQ(main_.rows[0].texts[17], QStringLiteral("68"));
  EXPECT_EQ(arrays_.Main.BinNo[2], 68);
  EXPECT_EQ(mainMap_.back().position, 3);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("sdfenxuan.csv")));
  // Once the table works again, a later failure is told again.
  Write("sdfenxuan.csv", "t\r\nh\r\n");
  h.WmTestMessage(1, lParam);
  std::filesystem::remove(dir_ / "sdfenxuan.csv");
  h.WmTestMessage(1, lParam);
  EXPECT_EQ(errors_.size(), 2u);
}

TEST_F(Handler, TheSdcmColumnComesFromTheDrawing) {
  cfg_.ledtype = 1;
  Displays shown(bins_, cfg_, dir_);
  ResultDisplays& d = shown.d;
  msg_.result[rr::kX] = 0.3157;
  msg_.result[rr::kY] = 0.3271;
  ResultHandler h = Make(&d);
  int lParam = 2;
  h.WmTestMessage(1, lParam);
  EXPECT_EQ(main_.rows[0].texts[15], QStringLiteral("3.79"));
  EXPECT_EQ(h.LastResult().sdcmText, QStringLiteral("3.79"));
  EXPECT_EQ(h.SpectrumWavelengths().count(';'), 201);
}

// A position the job could not measure: its row in the flow list and in the CSV export says why, carries no values
// and no bin (never the Vf reject its zeros would grade to), and the position counts as failed in the maps.
TEST_F(Handler, AFailedMeasurementIsShownAndExportedAsFailedNeverAsAReject) {
  TTestMsg msg;
  FlowListModel model;
  model.SetCaptions(FlowListColumnTitles(false, QStringLiteral("BIN name")));
  ModelFlowList list(model);
  ResultHandler::Hooks h;
  h.mainList = &list;
  h.updateMainMap = [this](int p, int l, int b, int s, const std::string& n) { mainMap_.push_back({p, l, b, s, n}); };
  h.now = [] { return std::chrono::system_clock::from_time_t(1714550950); };
  h.dataDir = dir_;
  ResultHandler handler(cfg_, arrays_, bins_, nullptr, BindTestMsg(msg), h);
  const struct {
    MeasurementFailure failure;
    const char* text;
  } cases[] = {{MeasurementFailure::TesterReplyUnreadable, "测试失败：测试仪回复无法识别"},
               {MeasurementFailure::NoTesterReply, "测试失败：测试仪无回复"},
               {MeasurementFailure::NoSpectrum, "测试失败：光谱读取失败"},
               {MeasurementFailure::RelayNotSwitched, "测试失败：点亮失败"},
               {MeasurementFailure::SupplyReadsZero, "测试失败：电源读数为0V"}};
  int position = 0;
  for (const auto& c : cases) {
    msg = TTestMsg{};  // what the job leaves in the record of a position it could not measure
    msg.failure = c.failure;
    int lParam = 5;
    handler.WmTestMessage(++position, lParam);
    EXPECT_EQ(lParam, 5);
    EXPECT_EQ(model.State(0), FlowRowState::Failed) << c.text;
    EXPECT_EQ(cfg_.LastBinNo, 0) << c.text;
    ASSERT_FALSE(mainMap_.empty());
    EXPECT_EQ(mainMap_.back().lParam, 5);           // the phosphor map: failed
    EXPECT_EQ(mainMap_.back().state, kSortReject);  // the sorting map: not a pass
  }
  // A measured LED below it for comparison: its row has its values and its bin.
  msg = TTestMsg{};
  msg.result[rr::kFlux] = 120;
  msg.result[rr::kX] = 0.31;
  msg.result[rr::kY] = 0.32;
  msg.current = 350;
  msg.vf = 3.05f;
  int lParam = 2;
  handler.WmTestMessage(++position, lParam);

  // The export as the report command writes it, read back as a peer reads it: split at the commas.
  const std::string csv = GbkToUtf8(FlowListCsv::bytes(FlowListTableOf(model)));
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
      fields.push_back(line.substr(from, comma - from));
    lines.push_back(fields);
  }
  ASSERT_EQ(lines.size(), 1u + 6u);
  const std::vector<std::string>& head = lines[0];
  auto column = [&](const char* caption) {
    const auto it = std::find(head.begin(), head.end(), caption);
    EXPECT_NE(it, head.end()) << caption;
    return static_cast<std::size_t>(it - head.begin());
  };
  const std::size_t vfCol = column("Vf(V)"), binCol = column("BIN NO."), nameCol = column("BIN name"),
                    tcCol = column("Tc(k)");
  EXPECT_EQ(lines[1][vfCol], "3.050");  // the measured one, newest first
  EXPECT_FALSE(lines[1][binCol].empty());
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const std::vector<std::string>& f = lines[lines.size() - 1 - k];
    EXPECT_EQ(f[nameCol], cases[k].text);
    EXPECT_EQ(f[binCol], "") << cases[k].text << ": a failed measurement has no bin (61 would be the Vf reject)";
    EXPECT_EQ(f[vfCol], "") << cases[k].text << ": no forward voltage was measured";
    EXPECT_EQ(f[tcCol], "") << cases[k].text;
  }
}

}  // namespace
}  // namespace kqb::ui
