// The common part of the small host programs the export tests run: the command line read call by call, a
// control command to the station simulator at $KQB_SIM, and the way records and wave data are printed.
// Header only; the control command comes from kqb_sim_testing, which a host program links.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/testing/sim_process.h"

namespace kqb::hosttest {

// The command line: arg(i) is argument i, or "0" past its end.
class CommandLine {
 public:
  CommandLine(int argc, char** argv) : argc_(argc), argv_(argv) {}
  const char* operator()(int i) const { return i < argc_ ? argv_[i] : "0"; }

 private:
  int argc_;
  char** argv_;
};

// One control command to the simulator at $KQB_SIM; its answer line, or "ERR no simulator".
inline std::string Control(const std::string& line) {
  const char* path = std::getenv("KQB_SIM");
  return simtest::Control(path ? path : "", line, "ERR no simulator");
}

// The "ctl <WORDS_JOINED_BY_UNDERSCORES>" call: sends the words to the simulator and prints "ctl <answer>".
inline void PrintControl(const char* words) {
  std::string line = words;
  for (char& c : line)
    if (c == '_') c = ' ';
  std::printf("ctl %s\n", Control(line).c_str());
}

// A record as "record" followed by its `n` values.
inline void PrintRecord(const double* values, std::size_t n) {
  std::printf("record");
  for (std::size_t k = 0; k < n; ++k) std::printf(" %.17g", values[k]);
  std::printf("\n");
}

// Wave data in short: the count of non-zero entries, and the first and last non-zero wavelength entries
// (the first 2048); -1 when there is none.
struct WaveCount {
  int nonzero = 0;
  int first = -1;
  int last = -1;
};

inline WaveCount CountWave(const std::vector<double>& w) {
  WaveCount c;
  for (std::size_t k = 0; k < w.size(); ++k)
    if (w[k] != 0) {
      ++c.nonzero;
      if (k < 2048) {
        if (c.first < 0) c.first = static_cast<int>(k);
        c.last = static_cast<int>(k);
      }
    }
  return c;
}

}  // namespace kqb::hosttest
