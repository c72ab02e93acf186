#include "fuzz/support.h"

#include "platform/fileio.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kqb::fuzz {
namespace {

constexpr std::string_view kPrefix = "kqb-fuzz-";

// Folders of earlier runs whose process is gone (a run that ended before this cleaning existed).
void RemoveFoldersOfEndedRuns(const fs::path& tmp) {
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    const std::string digits = name.substr(kPrefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code rec;
      fs::remove_all(it->path(), rec);
    }
  }
}

// libFuzzer ends a run in several ways: a normal exit (atexit runs), but also _Exit after a crash, a time-out or
// running out of memory, and a signal. A small process that waits for this one to end, whichever way, removes the
// folder: it blocks on a pipe whose only writer is this process, and runs "rm -rf" when the pipe closes. Only
// async-signal-safe calls follow the fork (the fuzzer may have threads by then).
void RemoveWhenThisProcessEnds(const fs::path& root) {
  int p[2];
  if (::pipe(p) != 0) return;
  const std::string dir = root.string();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(p[0]);
    ::close(p[1]);
    return;
  }
  if (child == 0) {
    for (int fd = 0; fd < 1024; ++fd)
      if (fd != p[0]) ::close(fd);
    ::setsid();  // a Ctrl-C to the fuzzer's group does not stop the cleaning
    char c;
    while (::read(p[0], &c, 1) != 0) {
      // Only end of file (the fuzzer is gone) ends the wait; an interrupted read is retried.
    }
    ::execl("/bin/rm", "rm", "-rf", "--", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(p[0]);
  ::fcntl(p[1], F_SETFD, FD_CLOEXEC);  // programs the target starts do not keep the folder alive
}

struct Folders {
  fs::path root, work;
  Folders() {
    const fs::path tmp = fs::temp_directory_path();
    RemoveFoldersOfEndedRuns(tmp);
    root = tmp / (std::string(kPrefix) + std::to_string(::getpid()));
    work = root / "work";
    fs::remove_all(root);
    fs::create_directories(work);
    RemoveWhenThisProcessEnds(root);
    fs::current_path(work);
    ::setenv("KQB_DRIVE_C", work.c_str(), 1);
    ::setenv("KQB_COMDIR", work.c_str(), 1);
    ::setenv("KQB_LOG_QUIET", "1", 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Get().root, ec);
    });
  }
  static Folders& Get() {
    static Folders f;
    return f;
  }
};

}  // namespace

const fs::path& Work() { return Folders::Get().work; }

void Fresh() {
  Folders& f = Folders::Get();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(f.root, ec))
    if (e.path() != f.work) Broken("nothing is written outside the working folder", e.path().string());
  if (fs::current_path(ec) != f.work) Broken("the working directory stays", fs::current_path(ec).string());
  for (const auto& e : fs::directory_iterator(f.work, ec)) fs::remove_all(e.path(), ec);
}

fs::path WriteFile(const std::string& name, std::string_view bytes) {
  const fs::path p = Work() / name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return p;
}

std::string ReadFile(const fs::path& path) { return ReadFileBytes(path).value_or(""); }

void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\nbroken: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace kqb::fuzz
