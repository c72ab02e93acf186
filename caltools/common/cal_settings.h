// Settings and data files shared by the calibration tools: "Specal.ini" [Specal] GpType and the standard-lamp
// data file "gpdb.kqb". No Qt.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kqb::cal {

// The folder a tool library was loaded in: the working directory at load, taken by a constructor of the library.
// Empty before that.
const std::filesystem::path& SpecalDir();
// Taken at load; also lets tests and hosts set it.
void SetSpecalDir(const std::filesystem::path& dir);

// [Specal] GpType of dir/"Specal.ini"; 1 when the file, the section or the key is missing or not an integer.
int ReadGpType(const std::filesystem::path& dir);

// "gpdb.kqb": line 1 the lamp colour temperature (K), line 2 the integration time (ms), each a decimal integer
// (blanks around it allowed); further lines are ignored.
struct LampData {
  int cctK = 0;
  int timeMs = 0;
};
struct LampParse {
  std::optional<LampData> data;
  std::string error;  // the message for the operator when data is empty (UTF-8)
};
LampParse ParseLampData(std::string_view bytes);
LampParse ReadLampFile(const std::filesystem::path& path);

}  // namespace kqb::cal
