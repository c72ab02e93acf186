// What the main window does with each measured position: the displays of one result (spectrum chart, energy bar,
// CIE picture, SDCM view, zoom cross) and the result handler, which lists the result at the top of a flow list,
// decides its bin and stores it per position. The grading itself is app/binning/result_grading.h; this file
// applies its outcome to the widgets, arrays and maps.
#pragma once
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/binning/bin_model.h"
#include "app/binning/result_grading.h"
#include "app/engine/acquisition.h"
#include "app/engine/config.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/sdcm_view.h"
#include "app/ui/charts/spectrum_chart.h"
#include "app/ui/main/flow_list_model.h"
#include "drivers/common/file_watch.h"
#include "drivers/common/result_record.h"

namespace kqb::ui {

// The four displays of one result.
class ResultDisplays {
 public:
  ResultDisplays(CieDiagram& cie, SdcmView& sdcm, SpectrumChart& chart, QProgressBar& energyBar,
                 const TConfigPara& cfg);

  // Fixed axes and a zero line for the configured LED type.
  void SetupSpectrumChart();
  // One measurement: the chart and both ";"-terminated lists, the CIE picture and SDCM view point, the zoom cross
  // and the energy bar. The record is taken by value. Without a point of its own (a position without a result)
  // no cross is drawn and the SDCM read-out is cleared.
  void DrawLine(ResultRecord record, QString& wavelengths, QString& percents, bool ownPoint = true);
  // The CIE picture and SDCM view for the point; with reload both pictures are loaded afresh from dir first.
  void drawten(bool reload, double x, double y);
  void SetPictureFolder(std::filesystem::path dir) { pictureDir_ = std::move(dir); }

  CieDiagram& Cie() { return cie_; }
  SdcmView& Sdcm() { return sdcm_; }
  SpectrumChart& Chart() { return chart_; }

 private:
  CieDiagram& cie_;
  SdcmView& sdcm_;
  SpectrumChart& chart_;
  QProgressBar& bar_;
  const TConfigPara& cfg_;
  std::filesystem::path pictureDir_;  // empty: AppPath()
};

// A flow list as the handler fills it: rows inserted at the top, texts appended, an icon per sorting state.
class FlowList {
 public:
  virtual ~FlowList() = default;
  // Inserts a row with its caption and first texts at the top; returns a handle for the further calls.
  virtual int InsertTop(const QString& caption, const QStringList& texts) = 0;
  virtual void AppendTexts(int row, const QStringList& texts) = 0;
  // state kSortReject or kSortPass: image 4 or image 2 of the list's small images; any other state: the image of
  // a failed measurement.
  virtual void SetStateIcon(int row, int state) = 0;
};

// The flow-list model as flow list: column 0 the caption, then the texts; the state image goes on column 0.
class ModelFlowList : public FlowList {
 public:
  explicit ModelFlowList(FlowListModel& model) : model_(model) {}
  int InsertTop(const QString& caption, const QStringList& texts) override;
  void AppendTexts(int row, const QStringList& texts) override;
  void SetStateIcon(int row, int state) override;

 private:
  std::uint64_t top_ = 0;  // the row this handler put on top last
  FlowListModel& model_;
};

// The one measurement record the job fills before each result message (the TTestMsg layout).
struct TestMsgRef {
  ResultRecord* result = nullptr;
  float* current = nullptr;                     // mA
  float* vf = nullptr;                          // V
  float* leakage = nullptr;                     // µA
  const MeasurementFailure* failure = nullptr;  // null: every message is a measurement
};
// Binds a TTestMsg-like record with the fields result, current, vf and leakage (and failure, when it has one).
template <class Msg>
TestMsgRef BindTestMsg(Msg& m) {
  if constexpr (requires { m.failure; }) return {&m.result, &m.current, &m.vf, &m.leakage, &m.failure};
  else return {&m.result, &m.current, &m.vf, &m.leakage};
}

// The flow list's state of a position without a measurement (its own icon; the maps take it as a reject).
inline constexpr int kSortFailedMeasurement = 3;

// The row's text for a position without a measurement ("测试失败：测试仪无回复"); empty for None.
std::string MeasurementFailureText(MeasurementFailure failure, bool english);

// What the last result was, copied inside the handler, so the report and the second screen never read the
// record the job rewrites for the next position.
struct LastResultSnapshot {
  bool valid = false;
  int position = 0;
  int lParam = 0;
  ResultRecord result;
  float current = 0, vf = 0, leakage = 0;
  QString sdcmText;
  QString spectrumWavelengths, spectrumPercents;
  int binNo = 0;
  std::string binName;
  int state = kSortReject;
  double efficacy = 0;
};

class ResultHandler {
 public:
  using MapUpdate = std::function<void(int position, int lParam, int binNo, int state, const std::string& binName)>;

  struct Hooks {
    FlowList* mainList = nullptr;
    FlowList* deputyList = nullptr;                    // the second screen's list
    std::function<bool()> secondScreenVisible;         // SecondScreenWindow shown
    MapUpdate updateMainMap;                           // UpdateMainMapCell
    MapUpdate updateDeputyMap;                         // UpdateDeputyMapCell
    std::function<double()> opticalPowerFromSpectrum;  // mW, before the [Dian] offggl factor
    // The operator's error box for a rule table that cannot be used; asked once until the table works again.
    std::function<void(const QString&)> showError;
    std::function<std::chrono::system_clock::time_point()> now;  // default: the platform clock
    std::filesystem::path dataDir;  // folder of "KQB7100.ini" and "sdfenxuan.csv"; empty: AppPath()
  };

  ResultHandler(TConfigPara& cfg, TPositionArrays& arrays, const BinModel& bins, ResultDisplays* displays,
                TestMsgRef msg, Hooks hooks);

  // The handler of the result message: position from 1, lParam 1 fail, 2 pass, 5 no light or failed measurement
  // (the handler may change it to 5).
  void WmTestMessage(int position, int& lParam);

  const LastResultSnapshot& LastResult() const { return last_; }
  // The spectrum lists of the last drawing (the report's chart values).
  const QString& SpectrumWavelengths() const { return wavelengths_; }
  const QString& SpectrumPercents() const { return percents_; }

 private:
  GradingSettings Settings() const;
  std::filesystem::path DataFile(const char* name) const;
  void ReadSwitches();
  ParsedFile<std::array<bool, 7>> switches_;  // [Dian] bj1 to bj7 of the settings file as last parsed

  TConfigPara& cfg_;
  TPositionArrays& arrays_;
  const BinModel& bins_;
  ResultDisplays* displays_;
  TestMsgRef msg_;
  Hooks hooks_;
  QString wavelengths_, percents_;
  LastResultSnapshot last_;
  std::string lastErrorShown_;
};

}  // namespace kqb::ui
