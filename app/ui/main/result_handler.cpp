#include "app/ui/main/result_handler.h"

#include <QApplication>
#include <QStyle>
#include <cmath>

#include "app/engine/log.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb::ui {

// ---- the displays ----

ResultDisplays::ResultDisplays(CieDiagram& cie, SdcmView& sdcm, SpectrumChart& chart, QProgressBar& energyBar,
                               const TConfigPara& cfg)
    : cie_(cie), sdcm_(sdcm), chart_(chart), bar_(energyBar), cfg_(cfg) {
  bar_.setRange(0, 100);
}

void ResultDisplays::SetupSpectrumChart() { chart_.SetupSpectrumChart(cfg_.ledtype); }

void ResultDisplays::DrawLine(ResultRecord record, QString& wavelengths, QString& percents, bool ownPoint) {
  wavelengths.clear();
  percents.clear();
  const SpectrumPlot plot = ComputeSpectrumPlot(record, cfg_.ledtype, chart_.YMax());
  chart_.ShowPlot(plot);
  wavelengths = QString::fromStdString(plot.wavelengthList);
  percents = QString::fromStdString(plot.percentList);
  if (ownPoint) {
    drawten(false, record[rr::kX], record[rr::kY]);
    cie_.DrawZoomCross(record[rr::kX], record[rr::kY]);
  } else {
    sdcm_.Label()->clear();
    sdcm_.Edit()->clear();
  }
  // A changed value makes QProgressBar repaint at once, inside this call the job waits for; with updates off
  // it only asks for a paint, which the next paint pass does with everything else.
  const bool updates = bar_.updatesEnabled();
  bar_.setUpdatesEnabled(false);
  bar_.setValue(EnergyBarPercent(record[rr::kSaturation]));
  bar_.setUpdatesEnabled(updates);
}

void ResultDisplays::drawten(bool reload, double x, double y) {
  const std::filesystem::path dir = pictureDir_.empty() ? AppPath() : pictureDir_;
  if (reload) {
    // Both pictures are drawn by the program when they are not there yet.
    if (!cie_.ReloadPicture(dir)) {
      sdcm_.Label()->clear();
      sdcm_.Edit()->clear();
      return;
    }
    sdcm_.ReloadPicture(dir);
  }
  cie_.DrawPicturePoint(x, y);
  sdcm_.DrawPoint(x, y);
}

// ---- the flow list ----

namespace {
QStringList ToQt(const std::vector<std::string>& v) {
  QStringList l;
  for (const auto& s : v) l.append(QString::fromStdString(s));
  return l;
}
}  // namespace

int ModelFlowList::InsertTop(const QString& caption, const QStringList& texts) {
  top_ = model_.InsertTop(caption, texts);
  return 0;
}

void ModelFlowList::AppendTexts(int, const QStringList& texts) { model_.AppendTexts(top_, texts); }

void ModelFlowList::SetStateIcon(int, int state) {
  model_.SetState(top_, state == kSortPass     ? FlowRowState::Pass
                        : state == kSortReject ? FlowRowState::Reject
                                               : FlowRowState::Failed);
}

// ---- the handler ----

ResultHandler::ResultHandler(TConfigPara& cfg, TPositionArrays& arrays, const BinModel& bins, ResultDisplays* displays,
                             TestMsgRef msg, Hooks hooks)
    : cfg_(cfg), arrays_(arrays), bins_(bins), displays_(displays), msg_(msg), hooks_(std::move(hooks)) {}

std::filesystem::path ResultHandler::DataFile(const char* name) const {
  const std::filesystem::path dir = hooks_.dataDir.empty() ? AppPath() : hooks_.dataDir;
  return ResolveNoCase(dir / name);
}

void ResultHandler::ReadSwitches() {
  // The settings file is parsed again only when it changed since the last result (the sorting-parameter editor
  // writes it by replacing it, which gives it another identity); a file that cannot be read gives the defaults.
  const std::array<bool, 7>& bj = switches_.Get(DataFile("KQB7100.ini"), [](const std::filesystem::path& found) {
    const IniFile ini(found);
    std::array<bool, 7> out{};
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = ini.ReadBool("Dian", "bj" + std::to_string(k + 1), false);
    return out;
  });
  cfg_.bj1 = bj[0];
  cfg_.bj2 = bj[1];
  cfg_.bj3 = bj[2];
  cfg_.bj4 = bj[3];
  cfg_.bj5 = bj[4];
  cfg_.bj6 = bj[5];
  cfg_.bj7 = bj[6];
}

GradingSettings ResultHandler::Settings() const {
  GradingSettings s;
  s.zuhe = cfg_.zuhe;
  s.showmoshi = cfg_.showmoshi;
  s.ifldl = cfg_.ifldl;
  s.ldlmin = cfg_.ldlmin;
  s.ldlmax = cfg_.ldlmax;
  s.ldlstand = cfg_.ldlstand;
  s.ldlpiancha = cfg_.ldlpiancha;
  s.Vfmin = cfg_.Vfmin;
  s.vfmax = cfg_.vfmax;
  s.vfbin = cfg_.vfbin;
  s.bj1 = cfg_.bj1;
  s.bj2 = cfg_.bj2;
  s.bj3 = cfg_.bj3;
  s.bj4 = cfg_.bj4;
  s.bj5 = cfg_.bj5;
  s.bj6 = cfg_.bj6;
  s.bj7 = cfg_.bj7;
  s.gtlmin = cfg_.gtlmin;
  s.sewen = cfg_.sewen;
  s.sewen2 = cfg_.sewen2;
  s.gglstand = cfg_.gglstand;
  return s;
}

namespace {
bool InArrays(const TStationResults& st, int position) {
  return position >= 1 && static_cast<size_t>(position) <= st.Tc.size() &&
         static_cast<size_t>(position) <= st.Efficacy.size() && static_cast<size_t>(position) <= st.BinNo.size() &&
         static_cast<size_t>(position) <= st.BinName.size();
}

void ClearJudged(TStationResults& st, size_t i) {
  for (auto* a : {&st.Tc, &st.x, &st.y, &st.Ra, &st.R9, &st.Efficacy, &st.Flux, &st.Leakage})
    if (i < a->size()) (*a)[i] = 0;
}

void CopyJudged(const TStationResults& from, TStationResults& to, size_t i) {
  using Field = std::vector<double> TStationResults::*;
  for (Field f : {&TStationResults::Tc, &TStationResults::x, &TStationResults::y, &TStationResults::Ra,
                  &TStationResults::R9, &TStationResults::Efficacy, &TStationResults::Flux, &TStationResults::Leakage})
    if (i < (from.*f).size() && i < (to.*f).size()) (to.*f)[i] = (from.*f)[i];
}
}  // namespace

std::string MeasurementFailureText(MeasurementFailure failure, bool english) {
  switch (failure) {
    case MeasurementFailure::None: return {};
    case MeasurementFailure::RelayNotSwitched:
      return english ? "test failed: relay not switched" : "测试失败：点亮失败";
    case MeasurementFailure::NoSpectrum: return english ? "test failed: no spectrum" : "测试失败：光谱读取失败";
    case MeasurementFailure::NoTesterReply: return english ? "test failed: no tester reply" : "测试失败：测试仪无回复";
    case MeasurementFailure::TesterReplyUnreadable:
      return english ? "test failed: unreadable tester reply" : "测试失败：测试仪回复无法识别";
    case MeasurementFailure::SupplyReadsZero:
      return english ? "test failed: supply reads 0 V" : "测试失败：电源读数为0V";
  }
  return english ? "test failed" : "测试失败";
}

void ResultHandler::WmTestMessage(int position, int& lParam) {
  if (!msg_.result || !msg_.current || !msg_.vf || !msg_.leakage) return;
  // A position the job could not measure (relay, spectrometer, tester or supply failed): its row says so, with no
  // values and no bin, and it is counted as failed; it is never a measured reject.
  const MeasurementFailure failure = msg_.failure ? *msg_.failure : MeasurementFailure::None;
  const bool notMeasured = failure != MeasurementFailure::None;
  if (notMeasured) lParam = 5;
  ResultRecord& rec = *msg_.result;
  const int station = cfg_.Station == 2 ? 2 : 1;
  const size_t idx = position >= 1 ? static_cast<size_t>(position - 1) : 0;

  // Step 1: the rule-table switches, re-read for every result.
  ReadSwitches();
  const GradingSettings s = Settings();

  // A position whose relay or measurement failed carries no colour values of its own: it is never shown or
  // graded with what the record still holds of the previous LED.
  const bool failedOnArrival = lParam == 5;
  if (failedOnArrival) ClearNoLightValues(rec);

  // Step 2: the displays.
  QString sdcmText;
  if (displays_) {
    displays_->DrawLine(rec, wavelengths_, percents_, !failedOnArrival);
    sdcmText = displays_->Sdcm().SdcmText();
  }

  // Step 4: the low-flux rule.
  TStationResults& own = arrays_.Station(station);
  if (failedOnArrival || IsLowFlux(rec[rr::kFlux], s.gtlmin)) {
    ClearNoLightValues(rec);
    lParam = 5;
    if (position >= 1) ClearJudged(own, idx);
  }

  const float current = *msg_.current;
  const float vf = *msg_.vf;
  const float leakage = *msg_.leakage;

  // Step 5: the row.
  const bool screen = hooks_.secondScreenVisible && hooks_.secondScreenVisible();
  FlowList* list = (screen && station == 2 && hooks_.deputyList) ? hooks_.deputyList : hooks_.mainList;
  // The spectrum's optical power comes from the last lit acquisition, which after a failed one is the previous
  // LED's: a failed position shows none.
  double opticalPower = 0;
  if (cfg_.Port2 == 13) opticalPower = rec[rr::kIntensity];
  else if (hooks_.opticalPowerFromSpectrum && !failedOnArrival)
    opticalPower = hooks_.opticalPowerFromSpectrum() * cfg_.offggl;
  const auto texts = notMeasured
                         ? std::vector<std::string>(FlowRowMeasurementTexts(rec, 0, 0, 0, 0, "", s).size())
                         : FlowRowMeasurementTexts(rec, current, vf, leakage, opticalPower, sdcmText.toStdString(), s);
  int row = 0;
  if (list)
    row = list->InsertTop(QString::fromStdString(FlowRowCaption(cfg_.RunNumber, cfg_.RunSequence)), ToQt(texts));

  // Step 6: efficacy.
  cfg_.LastEfficacy = Efficacy(rec[rr::kFlux], vf, current);
  if (position >= 1 && idx < own.Efficacy.size()) own.Efficacy[idx] = StoredEfficacy(s, cfg_.LastEfficacy);

  // Step 7: the bin.
  const GradingValues values = GradingValuesOf(rec, vf, leakage);
  BinDecision d;
  if (s.zuhe == 2) {
    d = DecideCombined(bins_, s, values);
  } else {
    try {
      d = DecideRuleTable(bins_, s, values, ReadRuleTableLines(DataFile("sdfenxuan.csv")));
      lastErrorShown_.clear();
    } catch (const RuleTableError& e) {
      // The result still gets its reject bin and its map cells; the operator hears of the table once.
      d = RuleTableFailureDecision(bins_);
      WriteLog(std::string("分选规则表错误：") + e.what(), kLogSystem);
      if (lastErrorShown_ != e.what()) {
        lastErrorShown_ = e.what();
        if (hooks_.showError) hooks_.showError(QString::fromStdString(e.what()));
      }
    }
  }

  // A position without a result of its own (no light, failed measurement, relay not switched) is never sorted
  // as a pass, whatever the rule table or the bin tables would give its cleared values.
  if (lParam == 5 && d.state == kSortPass) d = NoResultDecision(bins_);
  if (notMeasured) {
    d = BinDecision{};
    d.name = MeasurementFailureText(failure, cfg_.Language == "English");
    d.state = kSortReject;
  }

  // Step 8: the last result and the rest of the row.
  cfg_.LastBinNo = d.number;
  cfg_.LastBinName = d.name;
  const auto now = hooks_.now ? hooks_.now() : CurrentClock().WallNow();
  if (list) {
    std::vector<std::string> binTexts = FlowRowBinTexts(d.number, d.name, now);
    if (notMeasured) binTexts[0].clear();  // no bin: the name column says why
    list->AppendTexts(row, ToQt(binTexts));
    list->SetStateIcon(row, notMeasured ? kSortFailedMeasurement : d.state);
  }

  // Step 9: per position and maps.
  auto store = [&](TStationResults& st) {
    if (InArrays(st, position)) {
      st.BinNo[idx] = d.number;
      st.BinName[idx] = d.name;
    }
  };
  if (screen) {
    if (station == 1) {
      store(arrays_.Main);
      if (hooks_.updateMainMap) hooks_.updateMainMap(position, lParam, d.number, d.state, d.name);
    } else {
      store(arrays_.Deputy);
      if (hooks_.updateDeputyMap) hooks_.updateDeputyMap(position, lParam, d.number, d.state, d.name);
    }
  } else {
    if (station == 2 && position >= 1) CopyJudged(arrays_.Deputy, arrays_.Main, idx);
    store(arrays_.Main);
    if (hooks_.updateMainMap) hooks_.updateMainMap(position, lParam, d.number, d.state, d.name);
  }

  last_.valid = true;
  last_.position = position;
  last_.lParam = lParam;
  last_.result = rec;
  last_.current = current;
  last_.vf = vf;
  last_.leakage = leakage;
  last_.sdcmText = sdcmText;
  last_.spectrumWavelengths = wavelengths_;
  last_.spectrumPercents = percents_;
  last_.binNo = d.number;
  last_.binName = d.name;
  last_.state = d.state;
  last_.efficacy = cfg_.LastEfficacy;
}

}  // namespace kqb::ui
