// A host program for libledquarnel.so, linked as the station program links it. Runs the calls named on its
// command line, one line of output per call:
//   open | openusb | close | initback | getback <channel> <ms> | colortest <channel> <ms> <dx> <dy> <window>
//   wavedata | cd <dir> | ctl <WORDS_JOINED_BY_UNDERSCORES> (a control command to the simulator at $KQB_SIM)
//   converion <channel> <K> <ms> | verify mlm|mcd|mw <channel> <standard> <ms> | kqbspset <channel> <ms> <x> <y>
//   readlm <flux> (ReadLmW, and ReadLmS over 380 to 780 nm and 450 to 600 nm, of the last record)
// A record is printed as "record" followed by its 2782 values, then "guard ok" when nothing was written behind
// the caller's 22256 bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/ledquarnel/ledquarnel.h"
#include "sim/testing/host_support.h"

namespace {

constexpr int kRecordDoubles = 2782;
constexpr int kGuardDoubles = 16;
constexpr double kGuard = -12345.678;

}  // namespace

int main(int argc, char** argv) {
  const kqb::hosttest::CommandLine arg(argc, argv);
  std::vector<double> last(kRecordDoubles, 0.0);
  for (int i = 1; i < argc;) {
    const std::string op = argv[i];
    if (op == "open") {
      std::printf("quarnelopen %d\n", quarnelopen());
      i += 1;
    } else if (op == "openusb") {
      std::printf("OpenUsbDriver %d\n", OpenUsbDriver());
      i += 1;
    } else if (op == "close") {
      std::printf("quarnelClose %d\n", quarnelClose());
      i += 1;
    } else if (op == "initback") {
      std::printf("quarnelInitBack %d\n", quarnelInitBack());
      i += 1;
    } else if (op == "getback") {
      std::printf("quarnelGetBack %d\n", quarnelGetBack(std::atoi(arg(i + 1)), std::atoi(arg(i + 2))));
      i += 3;
    } else if (op == "colortest") {
      std::vector<double> area(kRecordDoubles + kGuardDoubles, kGuard);
      const int rc = quarnelColorTest(std::atoi(arg(i + 1)), std::atoi(arg(i + 2)), area.data(), std::atof(arg(i + 3)),
                                      std::atof(arg(i + 4)), std::atoi(arg(i + 5)));
      std::printf("quarnelColorTest %d\n", rc);
      kqb::hosttest::PrintRecord(area.data(), kRecordDoubles);
      bool guardOk = true;
      for (int k = kRecordDoubles; k < kRecordDoubles + kGuardDoubles; ++k)
        guardOk = guardOk && area[static_cast<std::size_t>(k)] == kGuard;
      std::printf("guard %s\n", guardOk ? "ok" : "overwritten");
      std::copy_n(area.begin(), kRecordDoubles, last.begin());
      i += 6;
    } else if (op == "converion") {
      std::printf("quarnelconverion %d\n",
                  quarnelconverion(std::atoi(arg(i + 1)), std::atoi(arg(i + 2)), std::atoi(arg(i + 3))));
      i += 4;
    } else if (op == "verify") {
      const std::string what = arg(i + 1);
      const int ch = std::atoi(arg(i + 2));
      const float standard = static_cast<float>(std::atof(arg(i + 3)));
      const int ms = std::atoi(arg(i + 4));
      const int rc = what == "mlm"   ? quarnelMlmVerify(ch, standard, ms)
                     : what == "mcd" ? quarnelMcdVerify(ch, standard, ms)
                                     : quarnelMwVerify(ch, standard, ms);
      std::printf("verify_%s %d\n", what.c_str(), rc);
      i += 5;
    } else if (op == "kqbspset") {
      double x = std::atof(arg(i + 3)), y = std::atof(arg(i + 4)), cct = -1;
      const int rc = quarnelkqbspset(std::atoi(arg(i + 1)), std::atoi(arg(i + 2)), &x, &y, &cct);
      std::printf("quarnelkqbspset %d %.6f %.6f %.1f\n", rc, x, y, cct);
      i += 5;
    } else if (op == "readlm") {
      kqb::QuarnelResultRecord r;
      std::memcpy(static_cast<void*>(&r), last.data(), sizeof r);
      const double flux = std::atof(arg(i + 1));
      std::printf("quarnelReadLmW %.9g\n", quarnelReadLmW(flux, r));
      std::printf("quarnelReadLmS %.9g %.9g\n", quarnelReadLmS(380, 780, flux, r), quarnelReadLmS(450, 600, flux, r));
      i += 2;
    } else if (op == "wavedata") {
      std::vector<double> w(4096, -1.0);
      const int rc = quarnelGetWaveData(w.data());
      std::printf("quarnelGetWaveData %d nonzero=%d\n", rc, kqb::hosttest::CountWave(w).nonzero);
      i += 1;
    } else if (op == "cd") {
      std::printf("cd %d\n", ::chdir(arg(i + 1)) == 0 ? 0 : -1);
      i += 2;
    } else if (op == "ctl") {
      kqb::hosttest::PrintControl(arg(i + 1));
      i += 2;
    } else {
      std::fprintf(stderr, "quarnel_host: unknown call %s\n", op.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
