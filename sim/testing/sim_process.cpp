#include "sim/testing/sim_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

namespace kqb::simtest {

fs::path FindSimulator() {
  if (const char* bin = std::getenv("KQB_TEST_BIN"); bin && *bin) return fs::path(bin) / "kqbsim";
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
  const fs::path inBin = self.parent_path() / "bin" / "kqbsim";
  if (fs::exists(inBin, ec)) return inBin;
  return self / "kqbsim";
}

std::string ShortSocketPath(const std::string& tag) {
  return (fs::temp_directory_path() / ("kqbsim-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(std::hash<std::string>{}(tag) % 1000000) + ".sock"))
      .string();
}

void WriteLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

std::string ReadAll(int fd, int timeoutMs, const std::string& until) {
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
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& cwd, const std::map<std::string, std::string>& env,
            int& outFd) {
  if (argv.empty()) return -1;
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    return -1;
  }
  if (pid == 0) {
    // A test that is killed or crashes takes its child with it: no simulator outlives the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(125);  // the parent ended before the line above took effect
    ::dup2(pipeFd[1], 1);
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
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

ProcessRun RunToEnd(const std::vector<std::string>& argv, const fs::path& cwd,
                    const std::map<std::string, std::string>& env, int timeoutMs, const std::function<void()>& during) {
  ProcessRun run;
  int fd = -1;
  const pid_t pid = Spawn(argv, cwd, env, fd);
  if (pid <= 0) return run;
  run.started = true;
  if (during) during();
  const std::string out = ReadAll(fd, timeoutMs);
  ::close(fd);
  int st = 0;
  ::waitpid(pid, &st, 0);
  run.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) run.lines.push_back(line);
  return run;
}

std::string HostRun::Find(const std::string& prefix) const {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return l;
  return "";
}

std::vector<int> HostRun::All(const std::string& call) const {
  std::vector<int> out;
  for (const auto& l : lines) {
    std::istringstream in(l);
    std::string name;
    int rc;
    if (in >> name >> rc && name == call) out.push_back(rc);
  }
  return out;
}

int HostRun::Count(const std::string& line) const {
  int n = 0;
  for (const auto& l : lines) n += l == line;
  return n;
}

HostRun RunHost(const std::vector<std::string>& argv, const fs::path& cwd,
                const std::map<std::string, std::string>& env, const std::function<void()>& during) {
  ProcessRun p = RunToEnd(argv, cwd, env, 120000, during);
  HostRun run;
  if (!p.started) return run;
  run.exitCode = p.exitCode;
  run.lines = std::move(p.lines);
  for (const auto& line : run.lines) {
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

std::string Control(const std::string& socket, const std::string& command, const std::string& onFailure) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket.size() >= sizeof addr.sun_path) return onFailure;
  std::memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return onFailure;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return onFailure;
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

StationDir::StationDir(fs::path dir) : root(std::move(dir)), com(root / "com") { fs::create_directories(com); }

fs::path StationDir::WriteFixture(const std::string& text, const std::string& name) const {
  const fs::path file = root / name;
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

bool SimProcess::Start(const SimOptions& o) {
  Stop();
  ready_ = false;
  output_.clear();
  socket_ = o.socket;
  const fs::path binary = o.binary.empty() ? FindSimulator() : o.binary;
  if (!fs::exists(binary)) {
    output_ = binary.string() + " is missing: build the kqbsim target";
    return false;
  }
  std::vector<std::string> argv{binary.string(), "--comdir", o.comDir.string(), "--fixture", o.fixture.string()};
  if (!o.socket.empty()) argv.insert(argv.end(), {"--socket", o.socket});
  if (!o.transcript.empty()) argv.insert(argv.end(), {"--transcript", o.transcript.string()});
  int fd = -1;
  pid_ = Spawn(argv, o.cwd, o.env, fd);
  if (pid_ <= 0) {
    pid_ = -1;
    output_ = "cannot start " + binary.string();
    return false;
  }
  // The simulator prints nothing after "ready" and ignores SIGPIPE: the pipe closes once it is read.
  output_ = ReadAll(fd, o.readyTimeoutMs, "ready\n");
  ::close(fd);
  ready_ = output_.find("ready\n") != std::string::npos;
  return ready_;
}

std::string SimProcess::Control(const std::string& command, const std::string& onFailure) const {
  return simtest::Control(socket_, command, onFailure);
}

int SimProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return Wait();
}

int SimProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  pid_ = -1;
  ready_ = false;
  return r < 0 ? -1 : status;
}

}  // namespace kqb::simtest
