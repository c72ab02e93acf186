// The combined bin codes: every combination of one bin name per quantity that has bins, numbered in a fixed
// order. The list is kept as its factors (the named bins of each quantity); a code, its text and its number are
// produced on demand from the index, so memory grows with the bins and not with their product.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kqb {

// The quantities of the bin model, in the order of the combined codes.
enum class BinItem { Vf = 0, Flux, XY, Dominant, Peak, Tc, Ra };
inline constexpr int kBinItemCount = 7;

// One quantity's named bins as they enter the combination (the names and texts of one section or table).
struct BinFactor {
  BinItem item = BinItem::Vf;
  int chip = 1;
  std::vector<std::string> names;
  std::vector<std::string> texts;  // parallel to names
  std::vector<size_t> rows;        // parallel to names: the row of each bin in its table
};

// Two different combinations whose codes read the same (ASCII letters compared without regard to case, as the
// code lists are searched). Numbers are 1-based.
struct CodeCollision {
  std::string code;
  long long first = 0;
  long long second = 0;
};

class CombinedBins {
 public:
  // More combinations than a bin number can count; beyond this the list is left empty and the load says so.
  static constexpr std::uint64_t kMaxCount = 2147483647;

  void Clear();
  // CombineBinCodes: multiplies the list by one quantity's bins. The new quantity's name is put in front of every
  // existing code, its bins varying slowest. A factor without names changes nothing.
  void Combine(BinFactor factor);

  // Number of combined codes; 0 with no bins or when the product exceeds kMaxCount (see Overflowed).
  size_t Count() const { return overflow_ ? 0 : count_; }
  bool Overflowed() const { return overflow_; }
  // The product of the bin counts, saturated at UINT64_MAX.
  std::uint64_t Product() const { return product_; }

  std::string Code(size_t index) const;
  std::string Text(size_t index) const;
  static std::string Number(size_t index) { return std::to_string(index + 1); }

  // Factors in the order they were combined (the last one varies slowest and leads the code).
  const std::vector<BinFactor>& Factors() const { return factors_; }
  // Position of each factor's bin (parallel to Factors()) for an index below Count().
  std::vector<size_t> Decompose(size_t index) const;
  // The index of a combination given one bin position per factor (parallel to Factors()); empty when a position
  // is out of range or the list is empty. Identical to the index of the code in the list when codes are unique.
  std::optional<size_t> IndexOf(std::span<const size_t> positions) const;
  std::optional<size_t> IndexOf(const std::vector<size_t>& positions) const {
    return IndexOf(std::span<const size_t>(positions));
  }

  // The first pair of different combinations with equal codes, found without listing the codes.
  std::optional<CodeCollision> FindCollision() const;

 private:
  std::vector<BinFactor> factors_;
  std::uint64_t product_ = 0;
  size_t count_ = 0;
  bool overflow_ = false;
};

// A read-only list view over the combined codes, texts or numbers (what the string lists of the sorting dialogs
// show). Entries are built when asked for.
class CombinedBinList {
 public:
  enum class Kind { Codes, Texts, Numbers };
  CombinedBinList(const CombinedBins& bins, Kind kind) : bins_(&bins), kind_(kind) {}
  size_t size() const { return bins_->Count(); }
  bool empty() const { return size() == 0; }
  std::string operator[](size_t i) const;
  // All entries at once; for small lists and tests only.
  std::vector<std::string> ToVector() const;

 private:
  const CombinedBins* bins_;
  Kind kind_;
};

}  // namespace kqb
