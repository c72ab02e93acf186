// "sdfenxuan.csv" as the result handler reads it: any file either grades (a bin of the table or a reject bin) or
// raises RuleTableError, which the handler turns into the "other" reject bin; nothing else escapes.
#include "app/binning/result_grading.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 4) return 0;
  Fresh();
  const auto path = WriteFile("sdfenxuan.csv", AsText(data + 4, size - 4));
  kqb::BinModel model;
  kqb::GradingSettings s;
  s.zuhe = 1;
  s.showmoshi = data[0] & 1 ? 1 : 2;
  s.ifldl = data[0] & 2 ? 1 : 0;
  kqb::GradingValues v;
  v.vf = 3.0 + data[1] / 256.0;
  v.flux = data[2] / 10.0;
  v.x = 0.3 + data[3] / 2560.0;
  v.y = 0.3;
  v.dominant = 455;
  v.peak = 450;
  v.tc = 5000;
  v.ra = 80;
  try {
    const auto lines = kqb::ReadRuleTableLines(path);
    (void)kqb::DecideRuleTable(model, s, v, lines);
  } catch (const kqb::RuleTableError&) {
    (void)kqb::RuleTableFailureDecision(model);
  }
  return 0;
}
