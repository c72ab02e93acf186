#include "app/binning/combined_bins.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"

namespace kqb {

void CombinedBins::Clear() {
  factors_.clear();
  product_ = 0;
  count_ = 0;
  overflow_ = false;
}

void CombinedBins::Combine(BinFactor factor) {
  const std::uint64_t n = factor.names.size();
  if (n == 0) return;
  if (factor.texts.size() != n || factor.rows.size() != n)
    throw std::invalid_argument("CombineBinCodes: names, texts and rows differ in length");
  if (factors_.empty()) {
    product_ = n;
  } else if (product_ > UINT64_MAX / n) {
    product_ = UINT64_MAX;
  } else {
    product_ *= n;
  }
  factors_.push_back(std::move(factor));
  overflow_ = product_ > kMaxCount;
  count_ = overflow_ ? 0 : static_cast<size_t>(product_);
}

std::vector<size_t> CombinedBins::Decompose(size_t index) const {
  if (index >= Count()) throw std::out_of_range("combined bin index");
  std::vector<size_t> pos(factors_.size());
  for (size_t f = 0; f < factors_.size(); ++f) {
    const size_t n = factors_[f].names.size();
    pos[f] = index % n;
    index /= n;
  }
  return pos;
}

std::optional<size_t> CombinedBins::IndexOf(std::span<const size_t> positions) const {
  if (Count() == 0 || positions.size() != factors_.size()) return std::nullopt;
  size_t index = 0;
  for (size_t f = factors_.size(); f-- > 0;) {
    const size_t n = factors_[f].names.size();
    if (positions[f] >= n) return std::nullopt;
    index = index * n + positions[f];
  }
  return index;
}

std::string CombinedBins::Code(size_t index) const {
  auto pos = Decompose(index);
  std::string out;
  for (size_t f = factors_.size(); f-- > 0;) out += factors_[f].names[pos[f]];
  return out;
}

std::string CombinedBins::Text(size_t index) const {
  auto pos = Decompose(index);
  std::string out;
  for (size_t f = factors_.size(); f-- > 0;) out += factors_[f].texts[pos[f]];
  return out;
}

// Collision search. Two combinations are read side by side, name by name, in code order (the last factor
// first). While one side's text runs ahead of the other's, only the surplus ("rest") matters, so the search
// runs over states (next factor of each side, which side is ahead, the rest) and stays small: a rest is always
// the tail of one name. The two sides start together and split at a factor where one name is a prefix of
// another (or two names read the same); they collide when they meet again at the same factor with nothing left
// over, since from there both can go on with the same names.
namespace {

std::string Fold(const std::string& s) { return AsciiLower(s); }

struct SeqFactor {
  std::vector<std::string> fold;
  std::vector<size_t> sorted;                     // indices ordered by folded name
  std::unordered_map<std::string, size_t> first;  // folded name -> first index
};

struct State {
  int pos[2] = {0, 0};
  int ahead = -1;  // side whose text is longer; -1 when the rest is empty
  std::string rest;
  long parent = -1;
  int side = -1;     // side that moved into this state; -1 for a split
  int seq = 0;       // factor (in code order) of that move
  size_t name = 0;   // name taken (for a split: side 0's)
  size_t name2 = 0;  // for a split: side 1's name
};

constexpr size_t kStateLimit = 2'000'000;

}  // namespace

std::optional<CodeCollision> CombinedBins::FindCollision() const {
  if (Count() == 0) return std::nullopt;
  const int k = static_cast<int>(factors_.size());
  std::vector<SeqFactor> seq(static_cast<size_t>(k));
  for (int s = 0; s < k; ++s) {
    const BinFactor& f = factors_[static_cast<size_t>(k - 1 - s)];
    SeqFactor& q = seq[static_cast<size_t>(s)];
    q.fold.reserve(f.names.size());
    for (const auto& n : f.names) q.fold.push_back(Fold(n));
    q.sorted.resize(q.fold.size());
    for (size_t i = 0; i < q.sorted.size(); ++i) q.sorted[i] = i;
    std::stable_sort(q.sorted.begin(), q.sorted.end(), [&](size_t a, size_t b) { return q.fold[a] < q.fold[b]; });
    for (size_t i = 0; i < q.fold.size(); ++i) q.first.emplace(q.fold[i], i);
  }

  std::vector<State> states;
  std::deque<long> queue;
  std::unordered_set<std::string> seen;

  auto reconstruct = [&](long id, int meet) -> CodeCollision {
    std::vector<std::vector<long>> picks(2, std::vector<long>(static_cast<size_t>(k), -1));
    int split = 0;
    for (long s = id; s >= 0; s = states[static_cast<size_t>(s)].parent) {
      const State& st = states[static_cast<size_t>(s)];
      if (st.side < 0) {
        split = st.seq;
        picks[0][static_cast<size_t>(st.seq)] = static_cast<long>(st.name);
        picks[1][static_cast<size_t>(st.seq)] = static_cast<long>(st.name2);
      } else {
        picks[static_cast<size_t>(st.side)][static_cast<size_t>(st.seq)] = static_cast<long>(st.name);
      }
    }
    std::vector<size_t> pos[2] = {std::vector<size_t>(static_cast<size_t>(k)),
                                  std::vector<size_t>(static_cast<size_t>(k))};
    for (int side = 0; side < 2; ++side)
      for (int s = 0; s < k; ++s) {
        long p = (s < split || s >= meet) ? 0 : picks[static_cast<size_t>(side)][static_cast<size_t>(s)];
        pos[side][static_cast<size_t>(k - 1 - s)] = static_cast<size_t>(p < 0 ? 0 : p);
      }
    size_t a = IndexOf(pos[0]).value_or(0), b = IndexOf(pos[1]).value_or(0);
    if (a > b) std::swap(a, b);
    return CodeCollision{Code(a), static_cast<long long>(a) + 1, static_cast<long long>(b) + 1};
  };

  // Adds a state; returns true when it closes a collision (sides meet at one factor, nothing left over).
  auto push = [&](State st, long& found) -> bool {
    if (st.rest.empty() && st.pos[0] == st.pos[1]) {
      states.push_back(std::move(st));
      found = static_cast<long>(states.size()) - 1;
      return true;
    }
    std::string key =
        std::to_string(st.pos[0]) + ',' + std::to_string(st.pos[1]) + ',' + std::to_string(st.ahead) + ':' + st.rest;
    if (!seen.insert(std::move(key)).second) return false;
    states.push_back(std::move(st));
    queue.push_back(static_cast<long>(states.size()) - 1);
    return false;
  };

  long found = -1;
  // Splits: both sides at factor s, taking names of which one is a prefix of the other.
  for (int s = 0; s < k && found < 0; ++s) {
    const SeqFactor& q = seq[static_cast<size_t>(s)];
    for (size_t a = 0; a < q.sorted.size() && found < 0; ++a) {
      const std::string& fa = q.fold[q.sorted[a]];
      for (size_t b = a + 1; b < q.sorted.size(); ++b) {
        const std::string& fb = q.fold[q.sorted[b]];
        if (fb.compare(0, fa.size(), fa) != 0) break;
        State st;
        st.pos[0] = st.pos[1] = s + 1;
        st.seq = s;
        st.name = q.sorted[a];
        st.name2 = q.sorted[b];
        st.rest = fb.substr(fa.size());
        st.ahead = st.rest.empty() ? -1 : 1;
        if (push(std::move(st), found)) break;
      }
    }
  }

  while (found < 0 && !queue.empty() && states.size() < kStateLimit) {
    const long id = queue.front();
    queue.pop_front();
    const State cur = states[static_cast<size_t>(id)];
    if (cur.rest.empty()) {
      // Sides at different factors with nothing left over: one of them must go on first.
      if (cur.pos[0] >= k || cur.pos[1] >= k) continue;
      const int mover = cur.pos[0] <= cur.pos[1] ? 0 : 1;
      const SeqFactor& q = seq[static_cast<size_t>(cur.pos[mover])];
      for (size_t t = 0; t < q.fold.size() && found < 0; ++t) {
        State st;
        st.pos[0] = cur.pos[0];
        st.pos[1] = cur.pos[1];
        st.pos[mover] += 1;
        st.ahead = mover;
        st.rest = q.fold[t];
        st.parent = id;
        st.side = mover;
        st.seq = cur.pos[mover];
        st.name = t;
        push(std::move(st), found);
      }
      continue;
    }
    const int behind = 1 - cur.ahead;
    const int p = cur.pos[behind];
    if (p >= k) continue;
    const SeqFactor& q = seq[static_cast<size_t>(p)];
    auto make = [&](size_t t, std::string rest, int ahead) {
      State st;
      st.pos[0] = cur.pos[0];
      st.pos[1] = cur.pos[1];
      st.pos[behind] += 1;
      st.rest = std::move(rest);
      st.ahead = st.rest.empty() ? -1 : ahead;
      st.parent = id;
      st.side = behind;
      st.seq = p;
      st.name = t;
      return st;
    };
    // Names that are a prefix of the rest (or the rest itself): the ahead side stays ahead.
    for (size_t len = 1; len <= cur.rest.size() && found < 0; ++len) {
      auto it = q.first.find(cur.rest.substr(0, len));
      if (it != q.first.end()) push(make(it->second, cur.rest.substr(len), cur.ahead), found);
    }
    // Names that continue past the rest: the behind side goes ahead.
    auto lo = std::lower_bound(q.sorted.begin(), q.sorted.end(), cur.rest,
                               [&](size_t i, const std::string& r) { return q.fold[i] < r; });
    for (auto it = lo; it != q.sorted.end() && found < 0; ++it) {
      const std::string& f = q.fold[*it];
      if (f.compare(0, cur.rest.size(), cur.rest) != 0) break;
      if (f.size() > cur.rest.size()) push(make(*it, f.substr(cur.rest.size()), behind), found);
    }
  }
  if (found < 0) return std::nullopt;
  return reconstruct(found, states[static_cast<size_t>(found)].pos[0]);
}

std::string CombinedBinList::operator[](size_t i) const {
  switch (kind_) {
    case Kind::Codes: return bins_->Code(i);
    case Kind::Texts: return bins_->Text(i);
    case Kind::Numbers: break;
  }
  if (i >= bins_->Count()) throw std::out_of_range("combined bin index");
  return CombinedBins::Number(i);
}

std::vector<std::string> CombinedBinList::ToVector() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

}  // namespace kqb
