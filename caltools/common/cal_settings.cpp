#include "caltools/common/cal_settings.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#include <limits>
#include <vector>

#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::cal {

namespace {
std::filesystem::path& DirRef() {
  static std::filesystem::path dir;
  return dir;
}

// The working directory when the library holding this code is loaded.
__attribute__((constructor)) void TakeDirAtLoad() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) DirRef() = cwd;
}
}  // namespace

const std::filesystem::path& SpecalDir() { return DirRef(); }
void SetSpecalDir(const std::filesystem::path& dir) { DirRef() = dir; }

int ReadGpType(const std::filesystem::path& dir) {
  try {
    IniFile ini(ResolveNoCase(dir / "Specal.ini"));
    return ini.ReadInteger("Specal", "GpType", 1);
  } catch (...) {
    DebugOutput("Specal.ini in " + dir.string() + ": GpType not read, type 1 taken: " + CurrentExceptionText());
    return 1;
  }
}

LampParse ParseLampData(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= bytes.size() && lines.size() < 2) {
    const std::size_t nl = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  LampParse out;
  const auto cct = lines.size() > 0 ? ParseInt(Trim(lines[0])) : std::nullopt;
  const auto time = lines.size() > 1 ? ParseInt(Trim(lines[1])) : std::nullopt;
  const auto asInt = [](const std::optional<long long>& v) -> std::optional<int> {
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
  };
  const std::optional<int> cctValue = asInt(cct);
  if (!cctValue) {
    out.error = "光谱标定文件第1行（色温）不是整数！";
    return out;
  }
  const std::optional<int> timeValue = asInt(time);
  if (!timeValue) {
    out.error = "光谱标定文件第2行（积分时间）不是整数！";
    return out;
  }
  out.data = LampData{*cctValue, *timeValue};
  return out;
}

LampParse ReadLampFile(const std::filesystem::path& path) try {
  const auto bytes = ReadFileBytes(path);
  if (!bytes) {
    LampParse out;
    out.error = "光谱标定文件无法读取！";
    return out;
  }
  return ParseLampData(*bytes);
} catch (...) {
  DebugOutput(path.string() + ": " + CurrentExceptionText());
  LampParse out;
  out.error = "光谱标定文件无法读取！";
  return out;
}

}  // namespace kqb::cal
