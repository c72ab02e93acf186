// The simulator's fixture file: any text either loads or names what is wrong; a fixture loaded has stations of 1
// to 256 positions and distinct COM numbers of 1 to 256.
#include <set>

#include "fuzz/support.h"
#include "sim/fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  Fresh();
  kqb::sim::Fixture f;
  std::string error;
  const std::string text(AsText(data, size));
  if (!kqb::sim::ParseFixture(text, Work().string(), f, error)) {
    KQB_FUZZ_CHECK(!error.empty(), "a refused fixture without a reason");
    return 0;
  }
  KQB_FUZZ_CHECK(!f.stations.empty() && f.stations.size() <= 2, "stations " + std::to_string(f.stations.size()));
  for (const auto& s : f.stations)
    KQB_FUZZ_CHECK(!s.positions.empty() && s.positions.size() <= 256,
                   "positions " + std::to_string(s.positions.size()));
  std::vector<int> ports{f.relay.port, f.tester.port};
  for (const auto& d : f.spectrometers) ports.push_back(d.port);
  for (const auto& d : f.supplies) ports.push_back(d.port);
  std::set<int> seen;
  for (int p : ports) {
    if (p == 0) continue;
    KQB_FUZZ_CHECK(p >= 1 && p <= 256, "COM" + std::to_string(p));
    KQB_FUZZ_CHECK(seen.insert(p).second, "COM" + std::to_string(p) + " given to two devices");
  }
  return 0;
}
