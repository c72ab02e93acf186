// Grading of one measured LED: the low-flux rule, the bin decision by combined bin codes or by the first matching
// row of the sorting rule table "sdfenxuan.csv", the reject bins in their fixed order, the forward-voltage window,
// and the texts of the flow-list row. Pure functions over values; the result handler of the main window applies
// their outcome to the lists, arrays and maps. No Qt.
#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/numbers.h"  // FormatDecimal

#include "app/binning/bin_model.h"
#include "drivers/common/result_record.h"

namespace kqb {

// The settings the grading reads ([Dian] and [FENXUAN] of "KQB7100.ini", as the configuration record holds them).
struct GradingSettings {
  int zuhe = 1;                         // 2: combined bin codes; any other value: the sorting rule table
  int showmoshi = 1;                    // 1 limit mode, otherwise deviation mode
  int ifldl = 0;                        // 1: the leakage is judged
  double ldlmin = 0, ldlmax = 0;        // limit mode
  double ldlstand = 0, ldlpiancha = 0;  // deviation mode
  double Vfmin = 3.0, vfmax = 3.5;      // [FENXUAN] forward-voltage window
  int vfbin = 80;                       // bin number outside the window (combined mode)
  // Rule-table criterion switches bj1..bj7: Tc, λd, flux, λp, Vf, XY, Ra.
  bool bj1 = false, bj2 = false, bj3 = false, bj4 = false, bj5 = false, bj6 = false, bj7 = false;
  int gtlmin = 5;                // lm: a lower flux counts as no light
  double sewen = 0, sewen2 = 0;  // CCT limits: their mean is the reference of the ΔTc column
  double gglstand = 0;           // efficacy standard (deviation mode)
};

// The values of one LED that the bin decision looks at.
struct GradingValues {
  double vf = 0;        // V
  double flux = 0;      // lm
  double x = 0, y = 0;  // CIE 1931
  double dominant = 0, peak = 0, tc = 0, ra = 0;
  double leakage = 0;  // µA
};
GradingValues GradingValuesOf(const ResultRecord& r, float vf, float leakage);

// Sorting state of a result: what the flow-list icon and the sorting map show.
inline constexpr int kSortReject = 1;
inline constexpr int kSortPass = 2;

struct BinDecision {
  int number = 0;
  std::string name;                  // the combined code (combined mode) or the row's name (rule-table mode)
  int state = kSortReject;           // kSortReject or kSortPass
  std::optional<RejectKind> reject;  // which reject bin was given, if any
  bool vfWindow = false;             // combined mode: Vf outside [Vfmin, vfmax], number replaced by vfbin
};

// ---- the low-flux rule ----
// flux < gtlmin (a flux equal to the limit is not low).
bool IsLowFlux(double flux, int gtlmin);
// Zeroes what a result without light cannot have: the fifteen leading values, the flux and the two photometric
// values after it. The spectrum, R1..R15 and the electrical values stay.
void ClearNoLightValues(ResultRecord& r);

// ---- judgements ----
bool LeakageFailed(const GradingSettings& s, double leakage);
bool OutsideVfWindow(const GradingSettings& s, double vf);

// ---- combined-bin mode ----
// Leakage first, then the failed quantities in code order, then the code's bin; outside the Vf window the number
// becomes vfbin while state and name stay.
BinDecision DecideCombined(const BinModel& model, const GradingSettings& s, const GradingValues& v);

// ---- rule-table mode ----
// A rule table that cannot be read, or a field a switched-on criterion needs that is not a number. The text is
// the operator's message (Chinese).
class RuleTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rule table's flux columns are compared with the flux in lm divided by this.
inline constexpr double kRuleTableFluxDivisor = 1000.0;

// The lines of "sdfenxuan.csv" (GBK on disk, UTF-8 here), without line ends. Throws RuleTableError when the file
// is missing or cannot be read.
std::vector<std::string> ReadRuleTableLines(const std::filesystem::path& path);

// The first data row (lines from the third on) on which every switched-on criterion holds gives the bin; with no
// such row, or a row whose bin number is 0, the reject bin of the first criterion no row accepted, in the order
// Vf, Φv, X,Y, λd, λp, Tc, Ir, Ra, else "other". The XY corners read are the four or six of the model's corner
// mode. Blank lines are no rows. Throws RuleTableError for a needed field that is not a number.
BinDecision DecideRuleTable(const BinModel& model, const GradingSettings& s, const GradingValues& v,
                            const std::vector<std::string>& lines);

// The decision that stands when the rule table could not be used: the "other" reject bin.
BinDecision RuleTableFailureDecision(const BinModel& model);
// The decision for a position without a result of its own (no light, no measurement): the "other" reject bin.
BinDecision NoResultDecision(const BinModel& model);

// ---- efficacy ----
// φv / (Vf × I / 1000) when Vf and I are not 0, else 0 (lm/W).
double Efficacy(double flux, float vf, float current);
// What is stored per position: the efficacy in limit mode, efficacy − gglstand in deviation mode.
double StoredEfficacy(const GradingSettings& s, double efficacy);

// ---- flow-list texts ----

// The row's caption: RunNumber "_" RunSequence.
std::string FlowRowCaption(int runNumber, int runSequence);

// Columns 1 to 17 of the row: Tc(k), △Tc(k), λd, λp, △λ, CIE-x, CIE-y, Ra, фv, R9, P(mw), Vf, I, P(w),
// Efficiency, SDCM, IR.
std::vector<std::string> FlowRowMeasurementTexts(const ResultRecord& r, float current, float vf, float leakage,
                                                 double opticalPowerMw, std::string_view sdcmText,
                                                 const GradingSettings& s);
// Columns 18 to 20: bin number, bin name, local time "yy-MM-dd hh:mm:ss".
std::vector<std::string> FlowRowBinTexts(int binNumber, std::string_view binName,
                                         std::chrono::system_clock::time_point now);
std::string FlowRowTime(std::chrono::system_clock::time_point now);

}  // namespace kqb
