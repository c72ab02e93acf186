#include "app/binning/combined_bins.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii.h"

namespace kqb {
namespace {

BinFactor Factor(BinItem item, std::vector<std::string> names) {
  BinFactor f;
  f.item = item;
  f.names = std::move(names);
  for (size_t i = 0; i < f.names.size(); ++i) {
    f.texts.push_back("(" + f.names[i] + ")");
    f.rows.push_back(i);
  }
  return f;
}

TEST(CombinedBins, CodesTextsAndNumbersFollowTheFixedOrder) {
  CombinedBins bins;
  // Combined Ra first, then Vf: Vf leads the code and varies slowest.
  bins.Combine(Factor(BinItem::Ra, {"R1", "R2", "R3"}));
  bins.Combine(Factor(BinItem::Vf, {"V1", "V2"}));
  EXPECT_EQ(CombinedBinList(bins, CombinedBinList::Kind::Codes).ToVector(),
            (std::vector<std::string>{"V1R1", "V1R2", "V1R3", "V2R1", "V2R2", "V2R3"}));
  EXPECT_EQ(CombinedBinList(bins, CombinedBinList::Kind::Numbers).ToVector(),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(bins.Text(4), "(V2)(R2)");
  EXPECT_FALSE(bins.FindCollision());
  // A factor without names changes nothing.
  bins.Combine(Factor(BinItem::Tc, {}));
  EXPECT_EQ(bins.Count(), 6u);
}

// The index from the positions is the position of the code in the list the original code built by repeated
// multiplication, for every combination.
TEST(CombinedBins, IndexFromPositionsIsTheListIndex) {
  struct Case {
    const char* desc;
    std::vector<std::vector<std::string>> factors;  // in combine order (Ra first)
  } cases[] = {
      {"one quantity", {{"a", "b", "c"}}},
      {"Ra x XY x Vf", {{"R1", "R2", "R3"}, {"X1", "X2"}, {"V1", "V2", "V3", "V4"}}},
      {"five quantities with single bins between", {{"r1", "r2"}, {"t"}, {"p1", "p2", "p3"}, {"x"}, {"v1", "v2"}}},
  };
  for (const auto& c : cases) {
    CombinedBins bins;
    std::vector<std::string> list;  // built as CombineBinCodes did: name i + code j, i outer
    for (size_t f = 0; f < c.factors.size(); ++f) {
      bins.Combine(Factor(static_cast<BinItem>(f), c.factors[f]));
      std::vector<std::string> next;
      if (list.empty()) next = c.factors[f];
      else
        for (const auto& n : c.factors[f])
          for (const auto& code : list) next.push_back(n + code);
      list = next;
    }
    ASSERT_EQ(bins.Count(), list.size()) << c.desc;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(bins.Code(i), list[i]) << c.desc << " index " << i;
      auto pos = bins.Decompose(i);
      EXPECT_EQ(bins.IndexOf(pos), i) << c.desc;
    }
    EXPECT_FALSE(bins.FindCollision()) << c.desc;
  }
}

TEST(CombinedBins, CollidingCodesAreFound) {
  struct Case {
    const char* desc;
    std::vector<std::vector<std::string>> factors;  // combine order: the last factor leads the code
    std::string code;                               // expected colliding code (folded)
  } cases[] = {
      {"A+1B reads as A1+B", {{"1B", "B"}, {"A", "A1"}}, "a1b"},
      {"names equal but for letter case", {{"r1", "r2"}, {"a", "A"}}, "ar1"},
      {"numeric names", {{"1", "2", "12"}, {"1", "2", "11", "12"}}, "112"},
      {"sides meet again two factors later", {{"cde", "e"}, {"b", "d"}, {"a", "abc"}}, "abcde"},
  };
  for (const auto& c : cases) {
    CombinedBins bins;
    for (size_t f = 0; f < c.factors.size(); ++f) bins.Combine(Factor(static_cast<BinItem>(f), c.factors[f]));
    auto hit = bins.FindCollision();
    ASSERT_TRUE(hit) << c.desc;
    EXPECT_NE(hit->first, hit->second) << c.desc;
    EXPECT_EQ(AsciiLower(bins.Code(static_cast<size_t>(hit->first - 1))),
              AsciiLower(bins.Code(static_cast<size_t>(hit->second - 1))))
        << c.desc;
    EXPECT_EQ(AsciiLower(hit->code), c.code) << c.desc;
  }
}

// The search agrees with listing every code, over many small random name sets built to collide often.
TEST(CombinedBins, CollisionSearchAgreesWithListingAllCodes) {
  std::mt19937 rng(12345);
  const std::string alphabet = "abA1";
  int collisions = 0;
  for (int round = 0; round < 3000; ++round) {
    CombinedBins bins;
    const int k = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < k; ++f) {
      std::set<std::string> names;  // unique within a factor (as ini keys are, up to letter case)
      const int n = 1 + static_cast<int>(rng() % 4);
      while (static_cast<int>(names.size()) < n) {
        std::string s;
        const int len = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
        names.insert(s);
      }
      bins.Combine(Factor(static_cast<BinItem>(f), {names.begin(), names.end()}));
    }
    std::set<std::string> seen;
    bool dup = false;
    for (size_t i = 0; i < bins.Count(); ++i) dup = !seen.insert(AsciiLower(bins.Code(i))).second || dup;
    auto hit = bins.FindCollision();
    ASSERT_EQ(hit.has_value(), dup) << "round " << round;
    if (hit) {
      ++collisions;
      EXPECT_EQ(AsciiLower(bins.Code(static_cast<size_t>(hit->first - 1))),
                AsciiLower(bins.Code(static_cast<size_t>(hit->second - 1))));
    }
  }
  EXPECT_GT(collisions, 300);  // the generator does exercise both outcomes
  EXPECT_LT(collisions, 2700);
}

// A billion combinations cost the memory of their three thousand names.
TEST(CombinedBins, LargeTablesAreNotListed) {
  CombinedBins bins;
  for (const char* prefix : {"R", "X", "V"}) {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back(prefix + std::to_string(i));
    bins.Combine(Factor(BinItem::Ra, names));
  }
  ASSERT_EQ(bins.Count(), 1'000'000'000u);
  EXPECT_EQ(bins.Code(0), "V0X0R0");
  EXPECT_EQ(bins.Code(999'999'999), "V999X999R999");
  EXPECT_EQ(bins.Code(12'034'056), "V12X34R56");
  EXPECT_EQ(bins.IndexOf({56, 34, 12}), 12'034'056u);
  EXPECT_EQ(CombinedBins::Number(999'999'999), "1000000000");
  EXPECT_FALSE(bins.FindCollision());  // "V1"+"X..." never meets "V10"+...: X and R tell the quantities apart

  // One more quantity of three bins passes what a bin number can count: no codes, said so.
  bins.Combine(Factor(BinItem::Tc, {"T1", "T2", "T3"}));
  EXPECT_TRUE(bins.Overflowed());
  EXPECT_EQ(bins.Count(), 0u);
  EXPECT_EQ(bins.Product(), 3'000'000'000u);
  EXPECT_FALSE(bins.IndexOf({0, 0, 0, 0}));
}

}  // namespace
}  // namespace kqb
