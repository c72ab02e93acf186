// A host program for libledtormix.so, linked as the station program links it. Runs the calls named on its
// command line, one line of output per call:
//   open | close | getback <ms> | colortest <ms> <dx> <dy> <window> | initback | wavedata
//   converion <K> <ms> | mlmverify <standard> <ms> | kqbspset <ms> <x> <y>
//   readlmw <flux> | readlms <from> <to> <flux>   (on the record of the last colortest)
//   ctl <WORDS_JOINED_BY_UNDERSCORES>   (a control command to the station simulator at $KQB_SIM)
// A record is printed as "record" followed by its 734 values; wave data as the count of non-zero bytes and
// the first and last non-zero wavelength entries.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/ledtormix/ledtormix.h"
#include "sim/testing/host_support.h"

int main(int argc, char** argv) {
  const kqb::hosttest::CommandLine arg(argc, argv);
  kqb::ResultRecord last;
  for (int i = 1; i < argc;) {
    const std::string op = argv[i];
    if (op == "open") {
      std::printf("tormixopen %d\n", tormixopen());
      i += 1;
    } else if (op == "close") {
      std::printf("tormixClose %d\n", tormixClose());
      i += 1;
    } else if (op == "getback") {
      std::printf("tormixGetBack %d\n", tormixGetBack(std::atoi(arg(i + 1))));
      i += 2;
    } else if (op == "colortest") {
      std::vector<double> rec(734, 0.0);
      const int rc = tormixColorTest(std::atoi(arg(i + 1)), rec.data(), std::atof(arg(i + 2)), std::atof(arg(i + 3)),
                                     std::atoi(arg(i + 4)));
      std::printf("tormixColorTest %d\n", rc);
      kqb::hosttest::PrintRecord(rec.data(), rec.size());
      std::copy(rec.begin(), rec.end(), last.v.begin());
      i += 5;
    } else if (op == "converion") {
      std::printf("tormixconverion %d\n", tormixconverion(std::atoi(arg(i + 1)), std::atoi(arg(i + 2))));
      i += 3;
    } else if (op == "mlmverify") {
      const float standard = static_cast<float>(std::atof(arg(i + 1)));
      std::printf("tormixMlmVerify %d\n", tormixMlmVerify(standard, std::atoi(arg(i + 2))));
      i += 3;
    } else if (op == "kqbspset") {
      double x = std::atof(arg(i + 2)), y = std::atof(arg(i + 3)), cct = 0;
      const int rc = tormixkqbspset(std::atoi(arg(i + 1)), &x, &y, &cct);
      std::printf("tormixkqbspset %d %.6f %.6f %.1f\n", rc, x, y, cct);
      i += 4;
    } else if (op == "readlmw") {
      std::printf("tormixReadLmW %.6f\n", tormixReadLmW(std::atof(arg(i + 1)), last));
      i += 2;
    } else if (op == "readlms") {
      const double flux = std::atof(arg(i + 3));
      std::printf("tormixReadLmS %.6f\n", tormixReadLmS(std::atoi(arg(i + 1)), std::atoi(arg(i + 2)), flux, last));
      i += 4;
    } else if (op == "initback") {
      std::printf("tormixInitBack %d\n", tormixInitBack());
      i += 1;
    } else if (op == "wavedata") {
      std::vector<double> w(4096, -1.0);
      const int rc = tormixGetWaveData(w.data());
      const kqb::hosttest::WaveCount c = kqb::hosttest::CountWave(w);
      std::printf("tormixGetWaveData %d nonzero=%d first=%d last=%d\n", rc, c.nonzero, c.first, c.last);
      i += 1;
    } else if (op == "ctl") {
      kqb::hosttest::PrintControl(arg(i + 1));
      i += 2;
    } else {
      std::fprintf(stderr, "tormix_host: unknown call %s\n", op.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
