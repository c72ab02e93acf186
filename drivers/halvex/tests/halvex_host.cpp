// A host program for the driver libraries, linked as the station program links them (all three at build
// time). Runs the calls named on its command line, one line of output per call:
//   setinte <port> <ms> | getback <port> <ms> <mode> | colortest <port> <dx> <dy> <window> <mode>
//   usbcolortest <ms> <dx> <dy> <window> | usbgetback <ms> | usbsetinte <device> <ms> | initback
//   wavedata halvex|tormix|quarnel | tormixinitback | quarnelinitback
//   converion <port> <K> <ms> <mode> | usbconverion <K> <ms> | mlmverify|mcdverify|mwverify <port> <std> <ms> <mode>
//   kqbspset <port> <ms> <x> <y> | readback <port> <mode> | readlmw <flux> | readlms <from> <to> <flux>
//   (readlmw and readlms pass the record of the last colortest by value)
//   cd <dir>   (changes the working directory after the libraries were loaded)
//   ctl <WORDS_JOINED_BY_UNDERSCORES>   (a control command to the station simulator at $KQB_SIM)
// A record is printed as "record" followed by its 734 values; wave data as the count of non-zero bytes and
// the first and last non-zero wavelength entries.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/halvex/halvex.h"
#include "drivers/ledquarnel/ledquarnel.h"
#include "drivers/ledtormix/ledtormix.h"
#include "sim/testing/host_support.h"

namespace {

void PrintWave(const char* which, int rc, const std::vector<double>& w) {
  const kqb::hosttest::WaveCount c = kqb::hosttest::CountWave(w);
  std::printf("wavedata %s %d nonzero=%d first=%d last=%d\n", which, rc, c.nonzero, c.first, c.last);
}

}  // namespace

int main(int argc, char** argv) {
  const kqb::hosttest::CommandLine arg(argc, argv);
  kqb::ResultRecord last;
  for (int i = 1; i < argc;) {
    const std::string op = argv[i];
    std::vector<double> rec(734, 0.0);
    if (op == "setinte") {
      std::printf("SetInteTime %d\n", SetInteTime(std::atoi(arg(i + 1)), std::atoi(arg(i + 2))));
      i += 3;
    } else if (op == "getback") {
      std::printf("GetBack %d\n", GetBack(std::atoi(arg(i + 1)), std::atoi(arg(i + 2)), std::atoi(arg(i + 3))));
      i += 4;
    } else if (op == "colortest") {
      const int rc = ColorTest(std::atoi(arg(i + 1)), rec.data(), std::atof(arg(i + 2)), std::atof(arg(i + 3)),
                               std::atoi(arg(i + 4)), std::atoi(arg(i + 5)));
      std::printf("ColorTest %d\n", rc);
      kqb::hosttest::PrintRecord(rec.data(), rec.size());
      std::copy(rec.begin(), rec.end(), last.v.begin());
      i += 6;
    } else if (op == "converion") {
      std::printf("converion %d\n", converion(std::atoi(arg(i + 1)), std::atoi(arg(i + 2)), std::atoi(arg(i + 3)),
                                              std::atoi(arg(i + 4))));
      i += 5;
    } else if (op == "usbconverion") {
      std::printf("usbconverion %d\n", usbconverion(std::atoi(arg(i + 1)), std::atoi(arg(i + 2))));
      i += 3;
    } else if (op == "mlmverify" || op == "mcdverify" || op == "mwverify") {
      auto* fn = op == "mlmverify" ? &MlmVerify : op == "mcdverify" ? &McdVerify : &MwVerify;
      const char* name = op == "mlmverify" ? "MlmVerify" : op == "mcdverify" ? "McdVerify" : "MwVerify";
      std::printf("%s %d\n", name,
                  fn(std::atoi(arg(i + 1)), static_cast<float>(std::atof(arg(i + 2))), std::atoi(arg(i + 3)),
                     std::atoi(arg(i + 4))));
      i += 5;
    } else if (op == "kqbspset") {
      double x = std::atof(arg(i + 3)), y = std::atof(arg(i + 4)), cct = -1;
      const int rc = kqbspset(std::atoi(arg(i + 1)), std::atoi(arg(i + 2)), &x, &y, &cct);
      std::printf("kqbspset %d %.17g %.17g %.17g\n", rc, x, y, cct);
      i += 5;
    } else if (op == "readback") {
      std::printf("ReadBack %d\n", ReadBack(std::atoi(arg(i + 1)), std::atoi(arg(i + 2))));
      i += 3;
    } else if (op == "readlmw") {
      std::printf("ReadLmW %.17g\n", ReadLmW(std::atof(arg(i + 1)), last));
      i += 2;
    } else if (op == "readlms") {
      const double v = ReadLmS(std::atoi(arg(i + 1)), std::atoi(arg(i + 2)), std::atof(arg(i + 3)), last);
      std::printf("ReadLmS %.17g\n", v);
      i += 4;
    } else if (op == "usbcolortest") {
      const int rc = usbColorTest(0, std::atoi(arg(i + 1)), rec.data(), std::atof(arg(i + 2)), std::atof(arg(i + 3)),
                                  std::atoi(arg(i + 4)));
      std::printf("usbColorTest %d\n", rc);
      kqb::hosttest::PrintRecord(rec.data(), rec.size());
      i += 5;
    } else if (op == "usbgetback") {
      std::printf("usbGetBack %d\n", usbGetBack(std::atoi(arg(i + 1))));
      i += 2;
    } else if (op == "usbsetinte") {
      std::printf("usbSetInteTime %d\n", usbSetInteTime(std::atoi(arg(i + 1)), std::atoi(arg(i + 2))));
      i += 3;
    } else if (op == "initback") {
      std::printf("InitBack %d\n", InitBack());
      i += 1;
    } else if (op == "tormixinitback") {
      std::printf("tormixInitBack %d\n", tormixInitBack());
      i += 1;
    } else if (op == "quarnelinitback") {
      std::printf("quarnelInitBack %d\n", quarnelInitBack());
      i += 1;
    } else if (op == "cd") {
      std::printf("cd %d\n", ::chdir(arg(i + 1)) == 0 ? 0 : -1);
      i += 2;
    } else if (op == "ctl") {
      kqb::hosttest::PrintControl(arg(i + 1));
      i += 2;
    } else if (op == "wavedata") {
      const std::string which = arg(i + 1);
      std::vector<double> w(4096, -1.0);
      const int rc = which == "tormix"    ? tormixGetWaveData(w.data())
                     : which == "quarnel" ? quarnelGetWaveData(w.data())
                                          : GetWaveData(w.data());
      PrintWave(which.c_str(), rc, w);
      i += 2;
    } else {
      std::fprintf(stderr, "halvex_host: unknown call %s\n", op.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
