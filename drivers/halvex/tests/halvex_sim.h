// The halvex exports in a host process against the station simulator (kqbsim): the folders, the simulator
// and the host program of one test. The host program sits in its program folder with "Sensitive.txt" and
// "Scalib_CIE.txt", its working directory holds "halvex.ini", the spectrometer hangs on COM3 of $KQB_COMDIR
// and the SX-A is served on $KQB_SIM.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/common/result_record.h"
#include "outside/USB/usb.h"
#include "sim/spectra.h"

namespace kqb::halvex_test {

namespace fs = std::filesystem;

inline void WriteLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

inline fs::path SelfDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// What one host run printed: the result of every call by name (in call order) and the records.
struct HostRun {
  int exitCode = -1;
  std::multimap<std::string, int> results;
  std::vector<std::vector<double>> records;
  std::vector<std::string> lines;
  std::string Find(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
  std::vector<int> All(const std::string& call) const {
    std::vector<int> out;
    for (const auto& l : lines) {
      std::istringstream in(l);
      std::string name;
      int rc;
      if (in >> name >> rc && name == call) out.push_back(rc);
    }
    return out;
  }
};

// Reads what a child writes to fd until it closes or the deadline passes.
inline std::string ReadAll(int fd, int timeoutMs, const std::string& until = "") {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!until.empty() && out.find(until) != std::string::npos) return out;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return out;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

inline pid_t Spawn(const std::vector<std::string>& argv, const fs::path& cwd,
                   const std::map<std::string, std::string>& env, int& outFd) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFd[1], 1);
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [k, v] : env) {
      if (v.empty()) ::unsetenv(k.c_str());
      else ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFd[1]);
  outFd = pipeFd[0];
  return pid;
}

class HalvexSim : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KQB_TEST_BIN");
    ASSERT_TRUE(bin) << "KQB_TEST_BIN is not set";
    sim_ = fs::path(bin) / "kqbsim";
    ASSERT_TRUE(fs::exists(sim_)) << sim_ << " is missing: build the kqbsim target";
    root_ = fs::current_path() / ("halvex_sim_" + std::to_string(::getpid()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    std::error_code stale;
    fs::remove(Socket(), stale);  // left by a run that was killed
    for (const char* d : {"prog", "work", "other", "com"}) fs::create_directories(root_ / d);
    // The program folder: the host with the device files beside it.
    std::error_code ec;
    fs::create_hard_link(SelfDir() / "halvex_host", root_ / "prog/halvex_host", ec);
    if (ec) fs::copy_file(SelfDir() / "halvex_host", root_ / "prog/halvex_host");
    WriteLines(root_ / "prog/Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
    WriteLines(root_ / "prog/Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
    WriteLines(root_ / "fixture.txt", {
                                          "[sim]",
                                          "seed = 7",
                                          "[spectrometer serial]",
                                          "port = 3",
                                          "initial_time = 50",
                                          "[spectrometer half]",
                                          "port = 4",
                                          "pixels = 1024",
                                          "[spectrometer quarter]",
                                          "port = 6",
                                          "pixels = 512",
                                          "[spectrometer sxa1]",
                                          "sign = direct",
                                          "dark = 200",
                                          "saturation = 3800",
                                          "fullscale = 4095",
                                          "responsivity = 2000",
                                          "time_in_frame = no",
                                          "[station1]",
                                          "positions = 1",
                                          "p1 = mono peak=520 width=25",
                                      });
  }

  void TearDown() override {
    StopSim();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(root_, ec);
  }

  void StartSim() {
    int fd = -1;
    simPid_ = Spawn({sim_.string(), "--comdir", (root_ / "com").string(), "--fixture", (root_ / "fixture.txt").string(),
                     "--socket", Socket(), "--transcript", (root_ / "transcript.txt").string()},
                    root_, {{"KQB_SIM", ""}}, fd);
    ASSERT_GT(simPid_, 0);
    const std::string out = ReadAll(fd, 10000, "ready\n");
    ::close(fd);
    ASSERT_NE(out.find("ready"), std::string::npos) << "kqbsim did not start: " << out;
  }

  void StopSim() {
    if (simPid_ > 0) {
      ::kill(simPid_, SIGTERM);
      int st;
      ::waitpid(simPid_, &st, 0);
      simPid_ = -1;
    }
  }

  // Unix socket paths are limited to 107 bytes: the control socket lies in the temporary folder under a short
  // name of this process and test, whatever the depth of the build folder and the length of the test's name.
  std::string Socket() const {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return (fs::temp_directory_path() /
            ("kqbsim-" + std::to_string(::getpid()) + "-" + std::to_string(std::hash<std::string>{}(name) % 1000000) +
             ".sock"))
        .string();
  }

  // One control command to the simulator from the test itself; its answer line.
  std::string Control(const std::string& command) const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = Socket();
    if (path.size() >= sizeof addr.sun_path) return "ERR path";
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (fd >= 0) ::close(fd);
      return "ERR connect";
    }
    const std::string line = command + "\n";
    std::string answer;
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char c;
      while (::read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
    }
    ::close(fd);
    return answer;
  }

  // Runs the host on the calls; `during`, when given, runs in the test while the host works.
  HostRun Host(const std::vector<std::string>& calls, const std::string& cwd = "work", bool withSim = true,
               const std::function<void()>& during = {}) {
    std::vector<std::string> argv{(root_ / "prog/halvex_host").string()};
    argv.insert(argv.end(), calls.begin(), calls.end());
    int fd = -1;
    const pid_t pid = Spawn(argv, root_ / cwd,
                            {{"KQB_COMDIR", (root_ / "com").string()}, {"KQB_SIM", withSim ? Socket() : ""},
                             {"KQB_LOG_QUIET", "1"}},
                            fd);
    HostRun run;
    if (pid <= 0) return run;
    if (during) during();
    const std::string out = ReadAll(fd, 120000);
    ::close(fd);
    int st = 0;
    ::waitpid(pid, &st, 0);
    run.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      run.lines.push_back(line);
      std::istringstream w(line);
      std::string name;
      w >> name;
      if (name == "record") {
        std::vector<double> r;
        double v;
        while (w >> v) r.push_back(v);
        run.records.push_back(r);
      }
    }
    return run;
  }

  fs::path sim_, root_;
  pid_t simPid_ = -1;
};

}  // namespace kqb::halvex_test
