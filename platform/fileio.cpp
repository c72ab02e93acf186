#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/paths.h"

namespace kqb {

std::optional<std::string> ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(ResolveNoCase(p), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// A file system that cannot sync folders says EINVAL: nothing
// more can be done there, and the save itself has happened.
bool SyncFolder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    ok = errno == EINVAL;
    break;
  }
  ::close(fd);
  return ok;
}

std::filesystem::path SaveTarget(const std::filesystem::path& p) {
  std::filesystem::path target = ResolveNoCase(p);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) return target;
    std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) return {};
    if (next.is_relative()) next = target.parent_path() / next;
    target = next.lexically_normal();
  }
  return {};
}

namespace {

bool SyncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

constexpr std::string_view kTempMark = ".tmp";
// The longest file name most file systems take.
constexpr size_t kNameMax = 255;

}  // namespace

std::filesystem::path TemporaryNameFor(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::string suffix =
      std::string(kTempMark) + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
  std::string name = target.filename().string();
  // "." + name + suffix must fit; cut the name at a character boundary (UTF-8 continuation bytes are 10xxxxxx).
  const size_t room = kNameMax - 1 - suffix.size();
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  std::filesystem::path dir = target.parent_path();
  return dir / ("." + name + suffix);
}

bool IsTemporaryName(std::string_view n, long* pid) {
  if (n.size() < 2 + kTempMark.size() + 3 || n[0] != '.') return false;
  // ".<name>.tmp<digits>_<digits>"
  size_t i = n.size();
  auto digits = [&n](size_t end, size_t& begin) {
    begin = end;
    while (begin > 0 && n[begin - 1] >= '0' && n[begin - 1] <= '9') --begin;
    return begin < end;
  };
  size_t b2 = 0, b1 = 0;
  if (!digits(i, b2) || b2 == 0 || n[b2 - 1] != '_') return false;
  if (!digits(b2 - 1, b1) || b1 < kTempMark.size() + 1) return false;
  if (n.substr(b1 - kTempMark.size(), kTempMark.size()) != kTempMark) return false;
  if (pid) *pid = std::strtol(std::string(n.substr(b1, b2 - 1 - b1)).c_str(), nullptr, 10);
  return true;
}

std::filesystem::path StageFile(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path tmp = TemporaryNameFor(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left by a process of the same number that ended during a save: never anyone's data.
    ::unlink(tmp.c_str());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) return {};
  bool ok = true;
  // The new file keeps the permissions of the one it replaces (a file only its owner may read stays so).
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, st.st_mode & 07777) != 0) ok = false;
  // Durable before it becomes visible: a power loss leaves the old file or the new one, never an empty one.
  ok = ok && WriteAll(fd, bytes) && SyncFile(fd);
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    const int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    return {};
  }
  return tmp;
}

bool WriteFileAtomic(const std::filesystem::path& p, std::string_view bytes) {
  const std::filesystem::path target = SaveTarget(p);
  if (target.empty()) return false;
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::filesystem::path tmp = StageFile(target, bytes);
  if (tmp.empty()) return false;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  }
  return SyncFolder(dir);
}

bool AppendFile(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::path target = ResolveNoCase(p);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace kqb

namespace kqb {

bool CopyFileOverwrite(const std::filesystem::path& src, const std::filesystem::path& dst) {
  auto bytes = ReadFileBytes(src);
  if (!bytes) return false;
  return WriteFileAtomic(dst, *bytes);
}

std::vector<std::string> ListSubFolderNames(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(ResolveNoCase(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2) && !it->is_symlink(ec2)) out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kqb
