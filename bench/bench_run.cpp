// The run against the station simulator (boards and spectrometer on pseudo-terminals).
//
// BM_SortingRun20: a sorting run of 20 positions with a scripted spectrometer that takes its integration time.
// Reports, per position, the wall time, the waits the run must make (relay poll 20 ms + light delay S + 50 ms
// with leakage + the lit calls' integration times, or the tester board's lighting time when longer), and the
// program's own time above them in percent. Target: at most 2 %.
//
// BM_ColorTest_HalvexSerial50ms: one ColorTest of the serial spectrometer at 50 ms integration on a lit white LED
// of 4000 K (counter cct: its colour temperature as measured): the port opened,
// the start command, the exposure, the frame, the computation, the port closed. Target: at most 3 ms beyond the
// integration time and the frame's time on the line (the pseudo-terminal carries it without the baud rate's
// pacing; the counter line_ms says what a real line at 115200 baud adds).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine/recording_host.h"
#include "drivers/halvex/halvex_driver.h"
#include "drivers/halvex/serial_protocol.h"
#include "app/engine/measurement_job.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace kqb;

namespace {

constexpr int kPositions = 20;
constexpr int kLightDelayMs = 5;
constexpr int kIntegrationMs = 5;
constexpr int kRelayPollMs = 20;

// Lit calls sleep the integration time, as a spectrometer exposes; the record sits inside the band.
class ExposingSpectrometer final : public SpectrometerCalls {
 public:
  std::atomic<long long> exposedUs{0};
  int32_t SetInteTime(int32_t, int32_t t) override {
    time_ = t;
    return 0;
  }
  int32_t ColorTest(int32_t, double* rec, double, double, int32_t, int32_t) override {
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(time_));
    exposedUs += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    ResultRecord r;
    r[rr::kSaturation] = 0.5;
    r[rr::kIntensity] = 100;
    r[rr::kCct] = 3000;
    std::copy(r.v.begin(), r.v.end(), rec);
    return 0;
  }
  int32_t GetBack(int32_t, int32_t, int32_t) override { return 0; }
  int32_t usbColorTest(int32_t, int32_t, double*, double, double, int32_t) override { return -1; }
  int32_t ucoreGetBack(int32_t, int32_t) override { return -1; }
  int32_t ucoreColorTest(int32_t, int32_t, double*, double, double, int32_t) override { return -1; }
  int32_t tormixGetBack(int32_t) override { return -1; }
  int32_t tormixColorTest(int32_t, double*, double, double, int32_t) override { return -1; }
  int32_t quarnelGetBack(int32_t, int32_t) override { return -1; }
  int32_t quarnelColorTest(int32_t, int32_t, double*, double, double, int32_t) override { return -1; }
  int32_t RQ_Emission_DarkStorage(float, int32_t, int32_t) override { return -1; }
  int32_t RQ_Emission_GetData(float, int32_t, int32_t, float, float, float*) override { return -1; }

 private:
  int time_ = 0;
};

// The real clock, keeping the time actually spent asleep (the waits, with what the system adds to them).
class MeasuringClock final : public Clock {
 public:
  long long NowMs() override { return CurrentClock().NowMs(); }
  void SleepMs(int ms) override {
    const auto t0 = std::chrono::steady_clock::now();
    CurrentClock().SleepMs(ms);
    const double slept = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    asleepUs_ += static_cast<long long>(slept * 1000);
  }
  double AsleepMs() const { return asleepUs_.load() / 1000.0; }
  void Reset() { asleepUs_ = 0; }

 private:
  std::atomic<long long> asleepUs_{0};
};

struct Station {
  fs::path dir;
  pid_t sim = -1;
  FILE* simOut = nullptr;

  bool Start(const std::string& fixture) {
    dir = fs::temp_directory_path() / ("kqb_bench_run_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "com");
    {
      std::ofstream f(dir / "fixture.ini");
      f << fixture;
    }
    const std::string binary = (ExeDir() / "kqbsim").string();
    int fds[2];
    if (::pipe(fds) != 0) return false;
    sim = ::fork();
    if (sim == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      const std::string com = (dir / "com").string(), fixture = (dir / "fixture.ini").string(),
                        socket = (dir / "ctl.sock").string();
      ::execl(binary.c_str(), binary.c_str(), "--comdir", com.c_str(), "--fixture", fixture.c_str(), "--socket",
              socket.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    simOut = ::fdopen(fds[0], "r");
    char line[64] = {};
    if (sim <= 0 || !std::fgets(line, sizeof line, simOut) || std::string(line) != "ready\n") return false;
    ::setenv("KQB_COMDIR", (dir / "com").c_str(), 1);
    SetAppPath(dir);
    IniFile ini(dir / "KQB7100.ini");
    ini.WriteInteger("Dian", "zhu", kPositions);
    return true;
  }
  // One line to the simulator's control socket; its answer ("" when it could not be asked).
  std::string Ask(const std::string& command) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir / "ctl.sock").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string line = command + "\n";
      if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) answer.assign(buf, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer;
  }
  ~Station() {
    if (sim > 0) {
      ::kill(sim, SIGTERM);
      int status = 0;
      ::waitpid(sim, &status, 0);
    }
    if (simOut) std::fclose(simOut);
    if (!dir.empty()) fs::remove_all(dir);
  }
};

bool WaitForJob() {
  for (int i = 0; i < 60000; ++i) {
    if (!JobRunning()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

void BM_SortingRun20(benchmark::State& state) {
  Station station;
  if (!station.Start("[relay]\nport = 6\n[tester]\nport = 2\n[station1]\npositions = " + std::to_string(kPositions) +
                     "\ndefault = mono peak=450 width=20 vf=3.0\n")) {
    state.SkipWithError("the station simulator did not start (is kqbsim built beside bench_run?)");
    return;
  }
  TConfigPara cfg;
  TPositionArrays arrays;
  LoadConfig(cfg);
  ResizePositionArrays(cfg, arrays);
  cfg.Station = 1;
  cfg.Port2 = 1;
  cfg.ledtype = 1;
  cfg.jifentime = kIntegrationMs;
  cfg.jifen_max = 8000;
  cfg.ShiJian = kLightDelayMs;
  cfg.dianyuan = 1;
  cfg.AutoTime = 0;
  TTestMsg msg;
  RecordingHost host;
  ExposingSpectrometer spectrometer;
  BoardPorts ports;
  ChooseLanguageTexts(LanguageSet, "Chinese");
  MeasuringClock clock;
  Boards boards(ports, host, LanguageSet, &clock);
  JobEnvironment env{&host, &boards, &ports.testerLine, &spectrometer, nullptr, &cfg, &arrays, &msg, &LanguageSet,
                     &clock};
  if (!StartJob(8, env) || !WaitForJob() || cfg.RelayPort == 0 || cfg.TesterPort == 0) {
    state.SkipWithError("the boards were not found");
    return;
  }
  double wallMs = 0;
  int runs = 0;
  clock.Reset();
  spectrometer.exposedUs = 0;
  for (auto _ : state) {
    host.Clear();
    const auto t0 = std::chrono::steady_clock::now();
    StartJob(3, env);
    WaitForJob();
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    if (host.Of("result").size() != kPositions) {
      state.SkipWithError("the run did not report every position");
      return;
    }
  }
  // The waits of one position (the simulator's tester answers at once: no lighting time is programmed), and the
  // end step's one relay poll per run.
  const double mandatedPerPosition = kRelayPollMs + kLightDelayMs + kIntegrationMs;
  const double perPosition = (wallMs / runs - kRelayPollMs) / kPositions;
  state.counters["ms_per_position"] = perPosition;
  state.counters["mandated_ms"] = mandatedPerPosition;
  state.counters["above_mandated_pct"] = 100.0 * (perPosition - mandatedPerPosition) / mandatedPerPosition;
  // What the program itself spent: the wall time less the time actually asleep in waits and exposing.
  const double waitedPerPosition = (clock.AsleepMs() + spectrometer.exposedUs.load() / 1000.0) / runs / kPositions;
  state.counters["own_ms_per_position"] = (wallMs / runs) / kPositions - waitedPerPosition;
  // Per run (Google Benchmark's time): the positions' waits plus 2 %, and the end step's relay poll.
  state.counters["target_ms"] = kPositions * mandatedPerPosition * 1.02 + kRelayPollMs;
}
BENCHMARK(BM_SortingRun20)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kColorTestMs = 50;

void BM_ColorTest_HalvexSerial50ms(benchmark::State& state) {
  Station station;
  if (!station.Start("[spectrometer serial]\nport = 3\ninitial_time = " + std::to_string(kColorTestMs) +
                     "\n[station1]\npositions = 1\np1 = white cct=4000\n")) {
    state.SkipWithError("the station simulator did not start (is kqbsim built beside bench_run?)");
    return;
  }
  fs::create_directories(station.dir / "exe");
  {
    std::ofstream(station.dir / "exe" / "Sensitive.txt") << "1100\r\n-0.4\r\n0\r\n0\r\n0\r\n0\r\n1\r\n36660\r\n";
    std::ofstream table(station.dir / "exe" / "Scalib_CIE.txt");
    for (int i = 0; i < 2048; ++i) table << " 1.00000\r\n";
  }
  // The LED of position 1 lit, as the relay board lights it in a run: the frame is a measurement, not a dark one.
  if (station.Ask("LIGHT 1 1").rfind("OK", 0) != 0) {
    state.SkipWithError("the simulator did not light position 1");
    return;
  }
  halvex::HalvexDriver driver(halvex::MakeSerialPortIo(), halvex::UsbApi{});
  driver.ctx.DriverDir = station.dir;
  driver.ctx.ExeDir = station.dir / "exe";
  driver.SetInteTime(3, kColorTestMs);
  ResultRecord record;
  double wallMs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = driver.ColorTest(3, record, 0, 0, 2, 2);
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
      state.SkipWithError(("ColorTest failed on the simulator (" + std::to_string(rc) + ")").c_str());
      return;
    }
  }
  if (!(record[rr::kCct] > 0)) {
    state.SkipWithError("the frame was not lit (no colour temperature)");
    return;
  }
  const double perCall = wallMs / static_cast<double>(state.iterations());
  state.counters["integration_ms"] = kColorTestMs;
  state.counters["beyond_ms"] = perCall - kColorTestMs;
  state.counters["line_ms"] = halvex::FrameBytes(2) * 10.0 * 1000.0 / 115200.0;
  state.counters["target_ms"] = kColorTestMs + 3;
  state.counters["intensity"] = record[rr::kIntensity];
  state.counters["cct"] = record[rr::kCct];
}
BENCHMARK(BM_ColorTest_HalvexSerial50ms)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
