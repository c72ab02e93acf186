// The SDCM ellipse table from "SDCM.txt": one ellipse per line, "name,x,y,g11,g12,g22", GBK, no header.
#pragma once
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kqb {

inline constexpr int kSdcmMaxEntries = 101;

struct TSdcmTable {
  std::vector<std::string> Names;                                // one per loaded line, UTF-8
  std::array<std::array<double, 2>, kSdcmMaxEntries> Centres{};  // x, y
  std::array<std::array<double, 3>, kSdcmMaxEntries> Metric{};   // g11, g12, g22, each divided by 10000
  int Count = 0;
};

extern TSdcmTable SdcmTable;

// A damaged "SDCM.txt": the message names the line and the field.
class SdcmFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads "SDCM.txt" into table: Count 0 and no names when the file does not exist. Entry i is line i + 1.
// Blank lines at the end of the file are ignored; lines beyond the 101st are not loaded (the table has 101
// entries). A line with fewer than six fields or a field that is not a number raises SdcmFileError; the table
// is then left as it was.
void LoadSdcmTable(const std::filesystem::path& file, TSdcmTable& table);

}  // namespace kqb
