#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codec.h"
#include "platform/numbers.h"

namespace kqb {
namespace {

TEST(Codec, GbkRoundTripOfStationNames) {
  // 主 = D6 F7, 副 = B8 B1, 双 = CB AB, 单 = B5 A5
  EXPECT_EQ(Utf8ToGbk("主副双单"), "\xD6\xF7\xB8\xB1\xCB\xAB\xB5\xA5");
  EXPECT_EQ(GbkToUtf8("\xD6\xF7\xB8\xB1"), "主副");
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk("系统启动出错，程序将退出！")), "系统启动出错，程序将退出！");
  EXPECT_EQ(Utf8ToGbk("plain ascii=1"), "plain ascii=1");
}

TEST(Codec, DamagedBytesBecomeQuestionMarks) {
  // A lone lead byte at the end and an invalid pair never throw and never drop the rest.
  EXPECT_EQ(GbkToUtf8("ab\xD6"), "ab?");
  std::string mixed = GbkToUtf8(std::string("\xFF\xFF") + "ok");
  EXPECT_NE(mixed.find("ok"), std::string::npos);
  // A character GBK cannot hold.
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80"
                      "b"),
            "a?b");
}

TEST(Numbers, ParseIntAcceptsOnlyWholeDecimalNumbers) {
  struct Case {
    const char* text;
    std::optional<long long> want;
  } cases[] = {{"12", 12},
               {" -7 ", -7},
               {"+3", 3},
               {"300.5", std::nullopt},
               {"", std::nullopt},
               {"abc", std::nullopt},
               {"12abc", std::nullopt},
               {"99999999999", 99999999999LL}};
  for (const auto& c : cases) EXPECT_EQ(ParseInt(c.text), c.want) << c.text;
}

TEST(Numbers, ParseFloatIgnoresTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  // scripts/install-deps generates this locale; where it is missing the checks still hold under "C".
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::fprintf(stderr, "de_DE.UTF-8 not available\n");
  EXPECT_EQ(ParseFloat("0.25"), 0.25);
  EXPECT_EQ(ParseFloat("  -1.5e2 "), -150.0);
  EXPECT_EQ(ParseFloat("1,5"), std::nullopt);
  EXPECT_EQ(ParseFloat("nan"), std::nullopt);
  EXPECT_EQ(FormatC("%8.2f,", 1.5), "    1.50,");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Numbers, ShortestTextIsFixedNotationAndRoundTrips) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {{100000, "100000"},
               {0.0001, "0.0001"},
               {0.1, "0.1"},
               {-2.5, "-2.5"},
               {0, "0"},
               {8000, "8000"},
               {1.0 / 3.0, "0.3333333333333333"},
               {123.456, "123.456"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatShortest(c.v), c.want);
    EXPECT_EQ(ParseFloat(FormatShortest(c.v)), c.v);
  }
  EXPECT_EQ(FormatShortest(0.1f), "0.1");
}

TEST(Numbers, RoundingHalvesToEven) {
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(2.6), 3);
}

}  // namespace
}  // namespace kqb

#include "platform/exception_text.h"

namespace kqb {
namespace {

// What a catch-all logs: the type of what it caught and, for a std::exception, its message.
// Decimal texts round their 15 significant digits half away from zero: a value whose 15 digits end in a 5 goes
// up although the double itself lies just under the half.
TEST(Numbers, DecimalTextRoundsFifteenDigitsHalfAwayFromZero) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.13"},      {2.675, 2, "2.68"}, {1.005, 2, "1.01"},
      {999.995, 2, "1000.00"}, {1e-7, 2, "0.00"},  {123456789.123456789, 3, "123456789.123"},
      {12.5, 0, "13"},         {0.0, 1, "0.0"},    {61.23456, 4, "61.2346"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDecimal(c.v, c.decimals), c.text) << c.v << " to " << c.decimals;
}

// The 15-digit general text holds the same value as printf's "%.15g", over values of every magnitude.
TEST(Numbers, GeneralTextKeepsPrintfsFifteenDigits) {
  unsigned long long state = 0x9E3779B97F4A7C15ull;
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    double v;
    std::memcpy(&v, &state, sizeof v);
    if (!std::isfinite(v)) continue;
    if (i % 2) v = std::ldexp(std::fabs(std::fmod(v, 1.0)) + 0.5, static_cast<int>(state % 80) - 40);  // 1e-12..1e12
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.15g", v);
    const std::string text = FormatGeneral15(v);
    ASSERT_EQ(ParseFloat(text).value_or(-1.0), std::strtod(ref, nullptr)) << text << " vs " << ref;
    ++compared;
  }
  EXPECT_GT(compared, 190000);
}

TEST(Numbers, FormattedTextOfAnyLength) {
  const std::string long_(300, 'x');
  EXPECT_EQ(FormatC("%s|%d", long_.c_str(), 7), long_ + "|7");
  EXPECT_EQ(FormatC("%.3f", 2.5), "2.500");
  EXPECT_EQ(FormatC("%s", ""), "");
}

TEST(CurrentExceptionText, NamesTheTypeAndTheMessage) {
  struct Case {
    void (*raise)();
    const char* want;
  };
  struct Custom {};
  const Case cases[] = {
      {[] { throw std::runtime_error("port gone"); }, "std::runtime_error: port gone"},
      {[] { throw std::out_of_range("position 21"); }, "std::out_of_range: position 21"},
      {[] { throw 42; }, "int"},
      {[] { throw Custom{}; }, "NamesTheTypeAndTheMessage"},  // a type of ours: its (demangled) name
  };
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (...) {
      const std::string text = CurrentExceptionText();
      EXPECT_NE(text.find(c.want), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace kqb
