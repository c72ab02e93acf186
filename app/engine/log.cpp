#include "app/engine/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace kqb {
namespace {

std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

const char* LogFileName(int kind) {
  switch (kind) {
    case kLogMessage: return "message.log";
    case kLogSystem: return "system.log";
    case kLogNetCall: return "NetCall.log";
    case kLogTest201: return "Test201.log";
    case kLogTask201: return "Task201.log";
    default: return nullptr;
  }
}

std::string TimeStamp() {
  const auto now = CurrentClock().WallNow();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // Digits only: no locale can change this text.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

void WriteLog(std::string_view text, int kind) noexcept {
  try {
    const char* name = LogFileName(kind);
    if (name == nullptr) return;

    std::string line = "[" + TimeStamp() + "]" + Utf8ToGbk(text) + "\r\n";

    std::lock_guard<std::mutex> lock(LogMutex());
    const fs::path folder = ResolveNoCase(AppPath() / "log");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      fs::create_directory(folder, ec);
      if (!fs::is_directory(folder, ec)) return;
    }
    const fs::path file = ResolveNoCase(folder / name);

    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      WriteAll(fd, line);
      ::close(fd);
    }
    // Also after a failed write: an oversized file is removed, no rotation, no backup.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLogMaxBytes) {
      ::unlink(file.c_str());
    }
  } catch (...) {
    // The log writer never fails towards its caller, and has no log of its own to tell a failure to.
  }
}

}  // namespace kqb
