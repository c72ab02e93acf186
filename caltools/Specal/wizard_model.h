// The spectral-calibration wizard's steps without the widgets: pages, the lamp data, the measurement, dark and
// calibration steps over the driver calls of the configured spectrometer type, and their judgement. No Qt.
#pragma once
#include <filesystem>
#include <string>

#include "caltools/Specal/specal_drivers.h"
#include "drivers/common/result_record.h"

namespace kqb::specal {

// Process-wide values, kept across windows for the life of the process.
struct SpecalState {
  int specType = 0;  // 1 .. 5
  int specPort = 0;  // 1 .. 8
  int specTime = 0;  // ms, from the lamp data
  int lampCct = 0;   // K, from the lamp data; 0 until imported
};
SpecalState& State();

inline constexpr int kPageCount = 4;
inline constexpr int kMinLampCct = 1000;
inline constexpr double kLampOnSaturation = 0.1;
inline constexpr int kCctTolerance = 3;

// The measured colour temperature rounded (halves to even) lies within 3 K of the lamp's.
bool CctMatches(double measuredK, int lampK);

// What a step did, for the window to show.
struct StepResult {
  bool ran = false;         // the step measured (a chart and a line to show)
  bool enableNext = false;  // the next button comes back
  std::string message;      // a message box text (UTF-8), empty for none
  std::string line;         // the result line for the page's text box, empty for none
  ResultRecord record;      // the record to plot
};

class WizardModel {
 public:
  WizardModel(DriverCalls calls, std::filesystem::path dir);

  // Creation and every show: type from "Specal.ini" (a type outside 1 .. 5 leaves the choice as it was), page 0,
  // back disabled, next enabled.
  void Init();

  int Page() const { return page_; }
  int CheckedType() const { return checkedType_; }
  bool BackEnabled() const { return backEnabled_; }
  bool NextEnabled() const { return nextEnabled_; }

  // Next: leaving page 0 takes the type (opening SX-B and SX-E) and the port (index + 1).
  void Next(int portIndex);
  void Back();

  // The lamp data file; on failure nothing changes and the message says why.
  StepResult Import(const std::filesystem::path& file);

  // Acquisition; fromTimer: the repetition timer's click (it brings the next button back only on page 1).
  StepResult Acquire(bool fromTimer = false);
  StepResult Dark();
  StepResult Calibrate();

 private:
  // One measurement of the type into rec (cleared first); false when the driver reported a failure.
  bool Measure(ResultRecord& rec, bool withSetTime);
  bool OpenDevice();

  DriverCalls calls_;
  std::filesystem::path dir_;
  int page_ = 0;
  int checkedType_ = 1;
  bool backEnabled_ = false;
  bool nextEnabled_ = true;
};

}  // namespace kqb::specal
