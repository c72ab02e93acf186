#include "platform/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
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

namespace {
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
}  // namespace

bool WriteFileAtomic(const std::filesystem::path& p, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path target = ResolveNoCase(p);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::filesystem::path tmp =
      dir / ("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
             std::to_string(counter.fetch_add(1)));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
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
