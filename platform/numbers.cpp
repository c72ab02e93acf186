#include "platform/numbers.h"

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kqb {

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<long long> ParseInt(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> ParseFloat(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

// Lays the shortest round-trip digits of a scientific text out in fixed notation.
std::string ToFixed(std::string sci) {
  // sci looks like "-1.2345e+05" or "5e-05"
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto epos = sci.find('e');
  if (epos == std::string::npos) return sign + sci;
  int exp = std::stoi(sci.substr(epos + 1));
  std::string mant = sci.substr(0, epos);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  // value = 0.d1d2d3... * 10^(exp+1)
  int point = exp + 1;  // digits before the decimal point
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return sign + out;
}

template <typename T>
std::string Shortest(T v) {
  if (!std::isfinite(v)) return "0";
  if (v == 0) return "0";
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  return ToFixed(std::string(buf, p));
}

}  // namespace

std::string FormatShortest(double v) { return Shortest(v); }
std::string FormatShortest(float v) { return Shortest(v); }

std::string FormatC(const char* fmt, ...) {
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  locale_t old = uselocale(cLocale);
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  // Most texts fit the buffer on the stack: one formatting pass; a longer one is formatted again at its size.
  char small[128];
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  uselocale(old);
  return out;
}

namespace {

// v as "%.14e" writes it in the C locale (d.dddddddddddddde±XX, a minus first when negative); v is finite.
// std::to_chars with a precision is defined as that printf conversion, without the locale switch and the
// second formatting pass.
std::string Scientific15(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  return std::string(buf, res.ptr);
}

}  // namespace

long long RoundHalfEven(double v) {
  if (!std::isfinite(v)) return 0;
  double r = std::nearbyint(v);  // default rounding mode: to nearest, halves to even
  if (r >= 9.2e18) return 9'200'000'000'000'000'000LL;
  if (r <= -9.2e18) return -9'200'000'000'000'000'000LL;
  return static_cast<long long>(r);
}

std::string FormatDecimal(double v, int decimals) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
  decimals = std::clamp(decimals, 0, 40);
  // 15 significant digits, then the decimal text is rounded half away from zero.
  const std::string e = Scientific15(std::fabs(v));  // d.dddddddddddddde±XX
  std::string digits;
  digits += e[0];
  digits.append(e, 2, 14);
  int exp10 = std::atoi(e.c_str() + e.find('e') + 1);
  int intDigits = exp10 + 1;              // digits before the point (may be <= 0)
  const int keep = intDigits + decimals;  // digits kept
  if (keep < 0) {
    digits.clear();
  } else if (keep < static_cast<int>(digits.size())) {
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      int k = keep - 1;
      while (k >= 0 && digits[k] == '9') digits[k--] = '0';
      if (k >= 0) {
        ++digits[k];
      } else {
        digits.insert(digits.begin(), '1');
        ++intDigits;
      }
    }
  } else {
    digits.append(keep - digits.size(), '0');
  }
  // digits holds intDigits + decimals digits (none when even the first decimal lies beyond the kept ones).
  std::string intPart, frac;
  if (intDigits > 0) {
    intPart = digits.substr(0, intDigits);
    frac = digits.substr(intDigits);
  } else {
    intPart = "0";
    frac = std::string(static_cast<size_t>(-intDigits), '0') + digits;
  }
  frac.resize(decimals, '0');
  std::string out = intPart;
  if (decimals > 0) out += "." + frac;
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (v < 0 && !zero) out.insert(out.begin(), '-');
  return out;
}

std::string FormatDecimal(double v, int decimals, int width) {
  std::string out = FormatDecimal(v, decimals);
  if (width > static_cast<int>(out.size())) out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
  return out;
}

std::string FormatGeneral15(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  // Fifteen significant digits, then laid out as the general format does.
  const std::string sci = Scientific15(v);  // "-d.dddddddddddddde+XX"
  std::string sign;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    sign = "-";
    pos = 1;
  }
  const auto e = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int exp = std::atoi(sci.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (exp >= -5 && exp < 15) {
    std::string out;
    if (exp >= 0) {
      const auto intDigits = static_cast<std::size_t>(exp + 1);
      if (digits.size() <= intDigits) {
        out = digits + std::string(intDigits - digits.size(), '0');
      } else {
        out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
      }
    } else {
      out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    return sign + out;
  }
  std::string out = digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += "E";
  if (exp < 0) out += "-";
  out += std::to_string(std::abs(exp));
  return sign + out;
}

namespace {
std::string AtLeast(double v, const std::string& shortest, int decimals) {
  if (!std::isfinite(v)) return FormatDecimal(v, decimals);
  const std::size_t dot = shortest.find('.');
  const int needed = dot == std::string::npos ? 0 : static_cast<int>(shortest.size() - dot - 1);
  return needed <= decimals ? FormatDecimal(v, decimals) : shortest;
}
}  // namespace

std::string FormatDecimalAtLeast(double v, int decimals) { return AtLeast(v, FormatShortest(v), decimals); }
std::string FormatDecimalAtLeast(float v, int decimals) {
  return AtLeast(static_cast<double>(v), FormatShortest(v), decimals);
}

}  // namespace kqb
