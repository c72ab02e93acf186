// The long unattended run of scripts/soak: sorting runs on the station simulator (relay board, tester board and
// the serial spectrometer through the linked halvex library, fast settings) until the given number of positions
// is measured. Prints positions per second, resident memory and open file descriptors after the first run and
// at the end, and how many positions failed. Exit code 0 when memory grew less than 5 MB, the descriptors are as
// many as after the first run and no position failed.
//
//   soak_run KQBSIM [POSITIONS]       run in a folder that holds "Sensitive.txt" and "Scalib_CIE.txt" beside the
//                                     program (scripts/soak lays it out)
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/engine/measurement_job.h"
#include "app/engine/recording_host.h"
#include "app/engine/spectrometer_types.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "sim/testing/sim_process.h"

namespace fs = std::filesystem;
using namespace kqb;

namespace {

constexpr int kPerRun = 250;

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int OpenFds() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n - 1;  // the folder's own descriptor
}

bool WaitForJob(int seconds) {
  for (int i = 0; i < seconds * 1000; ++i) {
    if (!JobRunning()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: soak_run KQBSIM [POSITIONS]\n");
    return 2;
  }
  const std::string simBinary = argv[1];
  const long target = argc > 2 ? std::atol(argv[2]) : 10000;
  const fs::path dir = fs::current_path();
  fs::create_directories(dir / "com");
  {
    std::ofstream f(dir / "fixture.ini");
    f << "[sim]\nseed = 5\n[relay]\nport = 5\n[tester]\nport = 3\nreply_delay = 1\n"
      << "[spectrometer]\nport = 1\ninitial_time = 5\n"
      << "[station1]\npositions = " << kPerRun << "\ndefault = mono peak=455 width=22 vf=3.05 ir=0.02\n"
      << "p7 = white cct=4000\np100 = white cct=6500 level=0.5\n";
  }
  simtest::SimProcess sim;
  simtest::SimOptions o;
  o.binary = simBinary;
  o.comDir = dir / "com";
  o.fixture = dir / "fixture.ini";
  o.socket = simtest::ShortSocketPath("soak");
  if (!sim.Start(o)) {
    std::fprintf(stderr, "soak: kqbsim did not start (%s): %s\n", simBinary.c_str(), sim.Output().c_str());
    return 1;
  }
  auto stopSim = [&] { sim.Stop(); };
  ::setenv("KQB_COMDIR", (dir / "com").c_str(), 1);
  SetAppPath(dir);
  {
    IniFile ini(dir / "KQB7100.ini");
    ini.WriteInteger("Dian", "zhu", kPerRun);
    ini.WriteInteger("Dian", "fu", 0);
  }

  TConfigPara cfg;
  TPositionArrays arrays;
  LoadConfig(cfg);
  ResizePositionArrays(cfg, arrays);
  cfg.Station = 1;
  cfg.Port2 = 1;  // the serial spectrometer on COM1
  cfg.guangputype = 2;
  cfg.ledtype = 1;
  cfg.jifentime = 5;
  cfg.jifen_max = 8000;
  cfg.ShiJian = 0;
  cfg.dianyuan = 1;
  cfg.AutoTime = 0;
  cfg.AVG = 1;
  TTestMsg msg;
  RecordingHost host;
  BoardPorts ports;
  ChooseLanguageTexts(LanguageSet, "Chinese");
  Boards boards(ports, host, LanguageSet);
  JobEnvironment env{&host,        &boards, &ports.testerLine, &LinkedSpectrometers(), nullptr, &cfg, &arrays, &msg,
                     &LanguageSet, nullptr};
  if (!StartJob(8, env) || !WaitForJob(120) || cfg.RelayPort == 0 || cfg.TesterPort == 0) {
    std::fprintf(stderr, "soak: the boards were not found\n");
    stopSim();
    return 1;
  }

  long measured = 0, failed = 0, runs = 0;
  long rssStart = 0;
  int fdsStart = 0;
  auto t0 = std::chrono::steady_clock::now();
  while (measured < target) {
    host.Clear();
    if (!StartJob(3, env) || !WaitForJob(600)) {
      std::fprintf(stderr, "soak: run %ld did not start or end\n", runs + 1);
      stopSim();
      return 1;
    }
    const auto results = host.Of("result");
    if (results.size() != size_t(kPerRun)) {
      std::fprintf(stderr, "soak: run %ld reported %zu of %d positions\n", runs + 1, results.size(), kPerRun);
      ++failed;
    }
    for (const auto& r : results) {
      if (r.b == 5) {
        ++failed;
        if (failed <= 5) std::fprintf(stderr, "soak: run %ld position %d failed\n", runs + 1, r.a);
      }
    }
    measured += long(results.size());
    if (++runs == 1) {  // the first run opens every port and library: the figures start after it
      rssStart = ResidentKb();
      fdsStart = OpenFds();
      measured = 0;
      t0 = std::chrono::steady_clock::now();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long rssEnd = ResidentKb();
  const int fdsEnd = OpenFds();
  std::printf("soak: %ld positions in %ld runs, %.1f s, %.1f positions/s\n", measured, runs - 1, seconds,
              measured / seconds);
  std::printf("soak: resident memory %ld kB after the first run, %ld kB at the end (%+ld kB)\n", rssStart, rssEnd,
              rssEnd - rssStart);
  std::printf("soak: open file descriptors %d after the first run, %d at the end\n", fdsStart, fdsEnd);
  std::printf("soak: failed positions %ld\n", failed);
  stopSim();
  const bool ok = rssEnd - rssStart < 5 * 1024 && fdsEnd == fdsStart && failed == 0;
  std::printf("soak: %s\n", ok ? "targets met" : "TARGETS MISSED");
  return ok ? 0 : 1;
}
