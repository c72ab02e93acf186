// The wavelength offset: the constant term of the wavelength polynomial, line 1 of "Sensitive.txt", shifted by
// an offset of -2.0 to 2.0 nm. No Qt.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kqb::cal {

inline constexpr double kMaxWaveOffset = 2.0;

// The offset box's text as a number within -2.0 .. 2.0 (blanks around it allowed, "." as decimal point).
std::optional<double> ParseWaveOffset(std::string_view text);

// The file's bytes with line 1 replaced by (line 1 + offset) as "%.10f"; every other byte, the line ends
// included, stays as it was. nullopt when line 1 is not a number.
std::optional<std::string> ShiftFirstLine(std::string_view bytes, double offset);

enum class OffsetResult {
  Done,         // written
  Missing,      // no such file
  BadNumber,    // offset out of range or not a number, or line 1 not a number: nothing written
  WriteFailed,  // the file could not be replaced: the old file is intact
};
// Applies the offset text to the file: checks the text, the file and its line 1 before writing, then replaces
// the file whole (temporary file and rename).
OffsetResult ApplyWaveOffset(const std::filesystem::path& sensitiveFile, std::string_view offsetText);

}  // namespace kqb::cal
