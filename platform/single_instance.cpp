#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

constexpr char kAnnounce = '1';
constexpr char kAnswer = '2';

bool MakeAddress(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

long long RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left.count() : 0;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string SecondInstanceLogLine(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%02d-%02d %02d:%02d:%02d]  MultInst Terminate the Tarvelon\r\n", tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

SingleInstanceGuard::SingleInstanceGuard() : SingleInstanceGuard(Options{}) {}

bool IsPrivateFolder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

fs::path GuardFolderOfOurOwn() {
  const fs::path own = fs::path("/tmp") / ("kqb-" + std::to_string(::geteuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  if ((st.st_mode & 077) != 0 && ::chmod(own.c_str(), 0700) != 0) return {};
  return IsPrivateFolder(own) ? own : fs::path();
}

SingleInstanceGuard::SingleInstanceGuard(Options options) : options_(std::move(options)) {
  if (options_.folder.empty()) {
    // A lock in a folder others may write could be taken by any local user, and every start would then end.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && IsPrivateFolder(runtime)) options_.folder = runtime;
    else options_.folder = GuardFolderOfOurOwn();
  }
}

SingleInstanceGuard::~SingleInstanceGuard() {
  StopListening();
  CloseFd(lockFd_);  // the lock file itself stays: removing it would race with a start taking it right now
}

fs::path SingleInstanceGuard::LockPath() const { return options_.folder / (options_.name + ".lock"); }
fs::path SingleInstanceGuard::SocketPath() const { return options_.folder / (options_.name + ".sock"); }

SingleInstanceGuard::Role SingleInstanceGuard::Start() {
  if (options_.folder.empty()) return Role::kUnguarded;
  lockFd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return Role::kUnguarded;
  int rc;
  do {
    rc = ::flock(lockFd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Role::kFirst;  // a lock left by a crashed instance died with it: flock locks do not outlive
  const int err = errno;
  CloseFd(lockFd_);
  if (err != EWOULDBLOCK) return Role::kUnguarded;

  answered_ = HandOver();
  const fs::path log = options_.logFile.empty() ? DriveCPath("kqb7050.txt") : options_.logFile;
  AppendFile(log, SecondInstanceLogLine(CurrentClock().WallNow()));  // a failure to write is ignored
  return Role::kSecond;
}

bool SingleInstanceGuard::HandOver() {
  const auto deadline = std::chrono::steady_clock::now() + options_.answerWait;
  sockaddr_un addr;
  if (!MakeAddress(SocketPath(), addr)) return false;
  // The first may hold the lock a moment before its socket listens: try again until the deadline.
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = false;
      if (::send(fd, &kAnnounce, 1, MSG_NOSIGNAL) == 1) {
        while (!ok) {
          pollfd p{fd, POLLIN, 0};
          const int n = ::poll(&p, 1, static_cast<int>(RemainingMs(deadline)));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          char c = 0;
          const ssize_t r = ::recv(fd, &c, 1, 0);
          if (r < 0 && errno == EINTR) continue;
          if (r <= 0) break;
          ok = c == kAnswer;  // anything else is ignored while time remains
        }
      }
      ::close(fd);
      return ok;
    }
    ::close(fd);
    if (RemainingMs(deadline) == 0) return false;
    ::usleep(20000);
  }
}

void SingleInstanceGuard::Listen(std::function<void()> onAnnounce) {
  if (lockFd_ < 0 || server_.joinable()) return;
  sockaddr_un addr;
  if (!MakeAddress(SocketPath(), addr)) return;
  ::unlink(SocketPath().c_str());  // we hold the lock: any socket file is left from an ended instance
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0 ||
      ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    CloseFd(listenFd_);
    return;
  }
  onAnnounce_ = std::move(onAnnounce);
  server_ = std::thread([this] { ServeLoop(); });
}

void SingleInstanceGuard::ServeLoop() {
  while (true) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A start that announces itself within a second is answered; anything else is dropped.
    pollfd c{fd, POLLIN, 0};
    char ch = 0;
    if (::poll(&c, 1, 1000) == 1 && ::recv(fd, &ch, 1, 0) == 1 && ch == kAnnounce) {
      if (onAnnounce_) {
        try {
          onAnnounce_();
        } catch (...) {
          // The later start is still answered: it ends either way, and this instance keeps running.
          DebugOutput("single instance: bringing the window to the front failed: " + CurrentExceptionText());
        }
      }
      ::send(fd, &kAnswer, 1, MSG_NOSIGNAL);
    }
    ::close(fd);
  }
}

void SingleInstanceGuard::StopListening() {
  if (server_.joinable()) {
    const char c = 'q';
    [[maybe_unused]] ssize_t w = ::write(wakePipe_[1], &c, 1);
    server_.join();
  }
  if (listenFd_ >= 0) {
    CloseFd(listenFd_);
    ::unlink(SocketPath().c_str());
  }
  CloseFd(wakePipe_[0]);
  CloseFd(wakePipe_[1]);
}

}  // namespace kqb
