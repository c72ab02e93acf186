// The boards' replies: the tester board's electrical reply (with and without leakage, both stations) and the
// relay board's model reply. A reply read as a measurement holds finite numbers only (a "nan" or "inf" taken as
// a forward voltage would be graded and shown as that LED's), and the fixture state is one of the three.
#include <cmath>

#include "app/engine/boards.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 1) return 0;
  const std::string_view text = AsText(data + 1, size - 1);
  const bool leakage = data[0] & 1;
  const int station = (data[0] & 2) ? 2 : 1;
  const kqb::TesterReply r = kqb::ParseTesterReply(text, leakage, station);
  KQB_FUZZ_CHECK(r.fixture == 1 || r.fixture == -1 || r.fixture == -2, "fixture " + std::to_string(r.fixture));
  if (r.ok) {
    KQB_FUZZ_CHECK(std::isfinite(r.vf), "a forward voltage that is not a number was read");
    KQB_FUZZ_CHECK(std::isfinite(r.leakageA), "a leakage that is not a number was read");
  }
  const bool relay = kqb::RelayReplyMatches(text);
  KQB_FUZZ_CHECK(!relay || (text.size() >= 8 && text.substr(2, 6) == "KQB-R8"), "a relay reply of another model");
  return 0;
}
