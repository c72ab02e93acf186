// Several files that take their places together: all of them or none.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kqb {

struct FileToWrite {
  std::filesystem::path path;
  std::string bytes;
};

// Writes every file under a temporary name beside its target (flushed to disk), then puts them in place one after
// the other, each old file keeping a second name until all are placed; when one cannot be written or placed, the
// ones already placed are taken back (the old files return, new names go) and nothing else is left behind. An
// existing name of other case is replaced, as by WriteFileAtomic. False and *failed (when given) the path of the
// file that failed; the targets are then as they were.
bool WriteFilesTogether(const std::vector<FileToWrite>& files, std::filesystem::path* failed = nullptr);

}  // namespace kqb
