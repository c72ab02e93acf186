// The run against the station simulator (boards and spectrometer on pseudo-terminals).
//
// BM_SortingRun20: a sorting run of 20 positions with a scripted spectrometer that takes its integration time.
// Reports, per position, the wall time, the waits the run must make (relay poll 20 ms + light delay S + 50 ms
// with leakage + the lit calls' integration times, or the tester board's lighting time when longer), and the
// program's own time above them in percent. Target: at most 2 %.
//
// BM_Program_SortingRunDemo: the real program: KQB7100D offscreen on the simulator with the demo station (20
// positions, 30 ms light delay, 50 ms integration, the serial spectrometer through the halvex library, the
// result handler, grading, flow list and maps), each run started by a start frame "AON". One iteration is one
// run; its time is the span from the first position's exposure request to the last one's, so the counters per
// position are: ms_per_position, mandated_ms (relay poll 20 ms + light delay + integration time), above_ms and
// percent above them, and line_ms, what the frame's transfer at 115200 baud would add on a real line (the
// pseudo-terminal carries it at once). Target: at most 1 ms a position above the waits.
//
// BM_ColorTest_HalvexSerial50ms: one ColorTest of the serial spectrometer at 50 ms integration on a lit white LED
// of 4000 K (counter cct: its colour temperature as measured): the port opened,
// the start command, the exposure, the frame, the computation, the port closed. Target: at most 3 ms beyond the
// integration time and the frame's time on the line (the pseudo-terminal carries it without the baud rate's
// pacing; the counter line_ms says what a real line at 115200 baud adds).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine/measurement_job.h"
#include "app/engine/recording_host.h"
#include "drivers/halvex/halvex_driver.h"
#include "drivers/halvex/serial_protocol.h"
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
  JobEnvironment env{&host,   &boards, &ports.testerLine, &spectrometer, nullptr, &cfg,
                     &arrays, &msg,    &LanguageSet,      &clock};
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

// Reads "key=value" of [section] from the demo's settings file (plain ASCII keys; the file is GBK).
int DemoIniInteger(const fs::path& ini, const std::string& section, const std::string& key, int def) {
  std::ifstream in(ini, std::ios::binary);
  std::string line, sec;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      sec = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto lower = [](std::string t) {
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return t;
    };
    if (lower(sec) == lower(section) && lower(line.substr(0, eq)) == lower(key))
      return std::atoi(line.c_str() + eq + 1);
  }
  return def;
}

void BM_Program_SortingRunDemo(benchmark::State& state) {
  const fs::path demo = KQB_DEMO_DIR;
  std::string fixture;
  {
    std::ifstream in(demo / "fixture.ini", std::ios::binary);
    fixture.assign(std::istreambuf_iterator<char>(in), {});
  }
  Station station;
  if (!station.Start(fixture)) {
    state.SkipWithError("the station simulator did not start (is kqbsim built beside bench_run?)");
    return;
  }
  for (const char* f : {"KQB7100.ini", "halvex.ini", "Sensitive.txt", "Scalib_CIE.txt", "SDCM.txt"})
    fs::copy_file(demo / f, station.dir / f, fs::copy_options::overwrite_existing);
  const fs::path program = station.dir / "KQB7100D";
  std::error_code ec;
  fs::create_hard_link(ExeDir() / "KQB7100D", program, ec);
  if (ec) fs::copy_file(ExeDir() / "KQB7100D", program, fs::copy_options::overwrite_existing);
  fs::create_directories(station.dir / "run");
  fs::permissions(station.dir / "run", fs::perms::owner_all);
  const int positions = DemoIniInteger(station.dir / "KQB7100.ini", "Dian", "zhu", 20);
  const int lightDelay = DemoIniInteger(station.dir / "KQB7100.ini", "Other", "ShiJian", 0);
  const int integration = DemoIniInteger(station.dir / "KQB7100.ini", "Dian", "jifentime", 50);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string lib = ExeDir().string();
    ::setenv("LD_LIBRARY_PATH", lib.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("KQB_SIM", (station.dir / "ctl.sock").c_str(), 1);
    ::setenv("KQB_DRIVE_C", station.dir.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (station.dir / "run").c_str(), 1);
    ::setenv("KQB_DEMO_START", "1", 1);
    ::setenv("KQB_LOG_QUIET", "1", 1);
    ::unsetenv("KQB_DEMO_CLOSE");
    ::unsetenv("KQB_SCREENSHOT");
    if (::chdir(station.dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto stop = [&] {
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  };
  auto count = [&] {
    const std::string a = station.Ask("COUNT spectrometer");
    return a.rfind("OK ", 0) == 0 ? std::atol(a.c_str() + 3) : -1L;
  };
  using Clock = std::chrono::steady_clock;
  // Waits until the spectrometer has been asked nothing for quietMs; returns its count then.
  auto quiet = [&](int quietMs, int limitMs) {
    long last = count();
    auto changed = Clock::now();
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const long n = count();
      if (n != last) last = n, changed = Clock::now();
      if (Clock::now() - changed > std::chrono::milliseconds(quietMs)) return last;
    }
    return -1L;
  };
  // The program's own first run (started by the demo aid once the boards are found).
  const auto first = Clock::now() + std::chrono::seconds(60);
  while (count() < positions && Clock::now() < first) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  long base = quiet(500, 20000);
  if (base < positions) {
    stop();
    state.SkipWithError("KQB7100D did not run on the simulator");
    return;
  }
  const long perRun = base;  // exposure requests of one run
  double perPositionSum = 0;
  int runs = 0;
  for (auto _ : state) {
    if (station.Ask("SEND AON").rfind("OK", 0) != 0) {
      state.SkipWithError("the start frame was not sent");
      break;
    }
    // The time of each new request, polled every 0.2 ms.
    std::vector<Clock::time_point> at;
    long seen = base;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (seen < base + perRun && Clock::now() < end) {
      const long n = count();
      for (; seen < n; ++seen) at.push_back(Clock::now());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (seen < base + perRun || at.size() < 2) {
      state.SkipWithError("the run did not measure every position");
      break;
    }
    const double spanMs = std::chrono::duration<double, std::milli>(at.back() - at.front()).count();
    state.SetIterationTime(spanMs / 1000.0);
    perPositionSum += spanMs / static_cast<double>(at.size() - 1) * static_cast<double>(perRun) / positions;
    ++runs;
    base = quiet(300, 20000);
    if (base < 0) {
      state.SkipWithError("the run did not end");
      break;
    }
  }
  stop();
  if (runs == 0) return;
  const double perPosition = perPositionSum / runs;
  const double mandated = kRelayPollMs + lightDelay + integration;
  state.counters["ms_per_position"] = perPosition;
  state.counters["mandated_ms"] = mandated;
  state.counters["above_ms"] = perPosition - mandated;
  state.counters["percent"] = 100.0 * (perPosition - mandated) / mandated;
  state.counters["line_ms"] = halvex::FrameBytes(2) * 10.0 * 1000.0 / 115200.0;
  state.counters["target_ms"] = mandated + 1;  // per position
}
BENCHMARK(BM_Program_SortingRunDemo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
