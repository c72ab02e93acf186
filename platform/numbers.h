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

// A number with fixed decimals, as every text the system shows or writes gives it ("0.00", "%8.2f"): the value's
// 15 significant digits rounded half away from zero (0.25 gives "0.3", 0.45675 "0.4568"), "." whatever the
// locale, no sign when the text is all zeros; "NAN", "INF", "-INF" for values that are no number.
std::string FormatDecimal(double v, int decimals);
// The same, right-aligned in at least width characters, as "%8.2f" pads it.
std::string FormatDecimal(double v, int decimals, int width);
// At least the given decimals, more when the value needs them to read back as itself: a box or grid cell that
// shows a stored limit this way never rounds it ("0.0" shows 0.45675 as "0.45675", 0.4 as "0.4"). The float
// form takes the shortest text of the single-precision value.
std::string FormatDecimalAtLeast(double v, int decimals);
std::string FormatDecimalAtLeast(float v, int decimals);
// General format with up to 15 significant digits: fixed notation from 0.00001 up to 10^15, else "1.5E-7" style
// (0.1f widened: "0.100000001490116"); "NAN", "INF", "-INF" for values that are no number.
std::string FormatGeneral15(double v);

// Halves to the even neighbour, as the original runtime rounded.
long long RoundHalfEven(double v);

}  // namespace kqb
