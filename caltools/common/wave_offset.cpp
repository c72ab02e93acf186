#include "caltools/common/wave_offset.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#include <cmath>
#include <system_error>

#include "platform/fileio.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::cal {

std::optional<double> ParseWaveOffset(std::string_view text) {
  const auto v = ParseFloat(Trim(text));
  if (!v || !std::isfinite(*v) || *v < -kMaxWaveOffset || *v > kMaxWaveOffset) return std::nullopt;
  return v;
}

std::optional<std::string> ShiftFirstLine(std::string_view bytes, double offset) {
  std::size_t end = bytes.find_first_of("\r\n");
  if (end == std::string_view::npos) end = bytes.size();
  const auto c0 = ParseFloat(Trim(bytes.substr(0, end)));
  if (!c0 || !std::isfinite(*c0)) return std::nullopt;
  std::string out = FormatC("%.10f", *c0 + offset);
  out.append(bytes.substr(end));
  return out;
}

OffsetResult ApplyWaveOffset(const std::filesystem::path& sensitiveFile, std::string_view offsetText) try {
  const auto offset = ParseWaveOffset(offsetText);
  if (!offset) return OffsetResult::BadNumber;
  const auto path = ResolveNoCase(sensitiveFile);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return OffsetResult::Missing;
  const auto bytes = ReadFileBytes(path);
  if (!bytes) return OffsetResult::WriteFailed;
  const auto shifted = ShiftFirstLine(*bytes, *offset);
  if (!shifted) return OffsetResult::BadNumber;
  return WriteFileAtomic(path, *shifted) ? OffsetResult::Done : OffsetResult::WriteFailed;
} catch (...) {
  // A path the file system refuses to look at, memory: nothing was written.
  DebugOutput(sensitiveFile.string() + ": the offset was not written: " + CurrentExceptionText());
  return OffsetResult::WriteFailed;
}

}  // namespace kqb::cal
