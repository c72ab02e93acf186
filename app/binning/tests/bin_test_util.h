// Temporary folders and GBK files for the binning tests.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codec.h"

namespace kqb::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("kqb_binning_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Writes UTF-8 text to the file as GBK bytes with CR LF line ends.
  std::filesystem::path WriteGbk(const std::string& name, const std::string& utf8) const {
    std::string crlf;
    for (char c : utf8) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << Utf8ToGbk(crlf);
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kqb::testing
