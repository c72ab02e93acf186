// The files users take away (exports, workbooks, reports) that a test wrote, left in $KQB_TEST_ARTIFACTS when it
// names a folder, each under its own name.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kqb::testing {

inline void KeepArtifacts(const std::vector<std::filesystem::path>& files) {
  const char* dir = std::getenv("KQB_TEST_ARTIFACTS");
  if (!dir || !*dir) return;
  std::filesystem::create_directories(dir);
  for (const auto& f : files) {
    std::filesystem::copy_file(f, std::filesystem::path(dir) / f.filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace kqb::testing
