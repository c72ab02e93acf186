// Locale-independent number texts for every file format of the system.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kqb {

std::string_view Trim(std::string_view s);

// Decimal integer with optional sign, surrounding blanks allowed; nothing else.
std::optional<long long> ParseInt(std::string_view s);
// "." decimal separator, optional exponent, surrounding blanks allowed. Never depends on the locale.
std::optional<double> ParseFloat(std::string_view s);

// Shortest text that reads back as the same value, in fixed notation ("100000", "0.0001", "0.1").
std::string FormatShortest(double v);
std::string FormatShortest(float v);

// printf-style formatting under the "C" numeric conventions, whatever the process locale is.
std::string FormatC(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Halves to the even neighbour, as the original runtime rounded.
long long RoundHalfEven(double v);

}  // namespace kqb
