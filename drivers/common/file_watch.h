// Parsed contents of a file that callers read "at every call": the file is parsed again only when the path
// names another file or the file has changed since it was parsed, so a changed file is used by the very next
// call while an unchanged one costs one stat.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/paths.h"

namespace kqb {

// What tells one state of a file from another: device, inode, size, and modification and change times in
// nanoseconds.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file a parse was taken from. The file stays open while it is watched, so its inode cannot be handed to a
// file that replaces it by rename: a replaced file always has another identity. A file modified in the clock
// tick it was read in is never trusted (its next change could leave the times as they are); the next look
// parses it again.
class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(FileWatch&& other) noexcept;
  FileWatch& operator=(FileWatch&& other) noexcept;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Opens the file and takes its identity. Call before parsing it: a change after this is seen by Unchanged.
  // False when the file cannot be opened.
  bool Hold(const std::filesystem::path& path);
  // True when the path names the held file and the file has not changed since Hold. A path naming no file
  // stands for the held one when that was found under another case of the name.
  bool Unchanged(const std::filesystem::path& path) const;
  void Forget();

 private:
  int fd_ = -1;
  bool trusted_ = false;
  FileIdentity id_{};
  std::filesystem::path path_;  // where the file was found
};

// One file's parsed value. The file is found without regard to the case of its name; parse(found path) returns
// the value or throws, and a parse that throws leaves nothing cached.
template <class T>
class ParsedFile {
 public:
  template <class Parse>
  const T& Get(const std::filesystem::path& path, Parse&& parse) {
    if (value_ && watch_.Unchanged(path)) return *value_;
    Forget();
    const std::filesystem::path found = ResolveNoCase(path);
    FileWatch next;
    next.Hold(found);
    value_.emplace(parse(found));
    watch_ = std::move(next);
    return *value_;
  }
  void Forget() {
    value_.reset();
    watch_.Forget();
  }

 private:
  FileWatch watch_;
  std::optional<T> value_;
};

}  // namespace kqb
