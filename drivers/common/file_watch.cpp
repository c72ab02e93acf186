#include "drivers/common/file_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kqb {

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                      st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

bool Before(long long sec, long long nsec, const timespec& t) {
  return sec < t.tv_sec || (sec == t.tv_sec && nsec < t.tv_nsec);
}

}  // namespace

FileWatch::~FileWatch() { Forget(); }

FileWatch::FileWatch(FileWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      trusted_(std::exchange(other.trusted_, false)),
      id_(other.id_),
      path_(std::move(other.path_)) {}

FileWatch& FileWatch::operator=(FileWatch&& other) noexcept {
  if (this != &other) {
    Forget();
    fd_ = std::exchange(other.fd_, -1);
    trusted_ = std::exchange(other.trusted_, false);
    id_ = other.id_;
    path_ = std::move(other.path_);
  }
  return *this;
}

bool FileWatch::Hold(const std::filesystem::path& path) {
  Forget();
  path_ = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  id_ = IdentityOf(st);
  // The file system stamps changes with the coarse clock: a change in the tick now running could leave both
  // times as they are, so only a file whose last change lies in an earlier tick is trusted.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  trusted_ = Before(id_.mtimeSec, id_.mtimeNsec, now) && Before(id_.ctimeSec, id_.ctimeNsec, now);
  return true;
}

bool FileWatch::Unchanged(const std::filesystem::path& path) const {
  if (fd_ < 0 || !trusted_) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno != ENOENT || path == path_ || ::stat(path_.c_str(), &st) != 0))
    return false;
  return IdentityOf(st) == id_;
}

void FileWatch::Forget() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  trusted_ = false;
}

}  // namespace kqb
