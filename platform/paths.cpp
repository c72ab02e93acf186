#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/ascii.h"

namespace kqb {
namespace {

std::mutex gPathMutex;
fs::path& AppPathStore() {
  static fs::path p;
  return p;
}

bool SameNoCase(const std::string& a, const std::string& b) { return EqualNoCaseAscii(a, b); }

}  // namespace

fs::path AppPath() {
  std::lock_guard lk(gPathMutex);
  fs::path& p = AppPathStore();
  if (p.empty()) {
    std::error_code ec;
    p = fs::current_path(ec);
    if (ec) p = ".";
  }
  return p;
}

void SetAppPath(const fs::path& p) {
  std::lock_guard lk(gPathMutex);
  AppPathStore() = p;
}

fs::path ExeDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return AppPath();
  return exe.parent_path();
}

fs::path JoinWinPath(const fs::path& base, std::string_view suffix) {
  fs::path out = base;
  std::string part;
  auto flush = [&] {
    if (!part.empty()) out /= part;
    part.clear();
  };
  for (char c : suffix) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part.push_back(c);
    }
  }
  flush();
  return out;
}

fs::path ResolveNoCase(const fs::path& p) {
  std::error_code ec;
  if (fs::exists(p, ec)) return p;
  fs::path result = p.is_absolute() ? p.root_path() : fs::path();
  fs::path rel = p.relative_path();
  bool matchedAll = true;
  for (const auto& comp : rel) {
    std::string name = comp.string();
    fs::path candidate = result.empty() ? fs::path(name) : result / name;
    if (name == "." || name == ".." || fs::exists(candidate, ec)) {
      result = candidate;
      continue;
    }
    bool found = false;
    if (matchedAll) {
      fs::path dir = result.empty() ? fs::path(".") : result;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (SameNoCase(entry, name)) {
          result = result.empty() ? fs::path(entry) : result / entry;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      matchedAll = false;
      result = candidate;
    }
  }
  return matchedAll ? result : p;
}

fs::path DriveCPath(std::string_view name) {
  const char* drive = std::getenv("KQB_DRIVE_C");
  fs::path base = (drive && *drive) ? fs::path(drive) : AppPath();
  return JoinWinPath(base, name);
}

}  // namespace kqb
