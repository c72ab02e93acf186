/*
 * Takes one named stream out of a compound file held in memory, the container that old Excel files
 * use. Building Compound checks the header and loads the sector table (FAT); Find then walks the
 * directory and fetches the data, from regular sectors or, below the cutoff size, from short ones
 * inside the root entry's stream. Offsets and links come from the file, so they are checked before
 * use, and a failed check is thrown and becomes a result code in ReadCompoundStream.
 */
#include "platform/xls/compound_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ascii.h"

namespace kqb::xls_detail {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;  // sector numbers from here on are markers
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct Damaged {};

// Bytes are joined low byte first, whatever the host's order: 01 02 00 00 gives 513. The step
// through unsigned char keeps bytes from 0x80 up from turning negative and setting the higher
// bits.
std::uint32_t Get32(std::string_view d, std::size_t at) {
  if (at + 4 > d.size()) throw Damaged{};
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24);
}
std::uint16_t Get16(std::string_view d, std::size_t at) {
  if (at + 2 > d.size()) throw Damaged{};
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}

class Compound {
 public:
  explicit Compound(std::string_view f) : f_(f) {
    if (f_.size() < 512 || std::memcmp(f_.data(), kSignature, 8) != 0) throw NotCompound{};
    const unsigned shift = Get16(f_, 0x1E), miniShift = Get16(f_, 0x20);
    if ((shift != 9 && shift != 12) || miniShift != 6) throw Damaged{};
    sector_ = std::size_t{1} << shift;
    mini_ = std::size_t{1} << miniShift;
    // The header fills one whole sector and a cut last sector counts: 1300 bytes with 512-byte
    // sectors leave 788, rounded up to 2 sectors. The first branch keeps the unsigned subtraction
    // from wrapping.
    sectors_ = f_.size() <= sector_ ? 0 : (f_.size() - sector_ + sector_ - 1) / sector_;
    cutoff_ = Get32(f_, 0x38);
    ReadFat();
  }

  struct NotCompound {};

  // The bytes of the chain from start, size bytes of it (the rest of its last sector dropped).
  std::string Chain(std::uint32_t start, std::uint64_t size) const {
    // Refused before reserve, so a damaged size cannot ask for more memory than the file is long.
    if (size > f_.size()) throw Damaged{};
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    std::uint32_t s = start;
    std::size_t steps = 0;
    while (out.size() < size) {
      // A chain that takes more steps than the table has entries must have come back to a sector,
      // so the count ends loops.
      if (s >= kMaxRegular || s >= fat_.size() || ++steps > fat_.size()) throw Damaged{};
      Append(out, SectorBytes(s), static_cast<std::size_t>(size) - out.size());
      s = fat_[s];
    }
    return out;
  }

  // The whole chain from start (the directory, the mini FAT): up to its end marker.
  std::string WholeChain(std::uint32_t start) const {
    std::string out;
    std::uint32_t s = start;
    std::size_t steps = 0;
    while (s != kEndOfChain) {
      if (s >= kMaxRegular || s >= fat_.size() || ++steps > fat_.size()) throw Damaged{};
      Append(out, SectorBytes(s), sector_);
      s = fat_[s];
    }
    return out;
  }

  CompoundResult Find(const std::vector<std::string>& names, std::string* stream, std::size_t* which) const {
    const std::string dir = WholeChain(Get32(f_, 0x30));
    const std::size_t entries = dir.size() / 128;
    if (entries == 0 || dir[0x42] != 5) throw Damaged{};  // entry 0 is the root storage
    // The root's children: the tree under its child entry, walked with a guard against cycles.
    std::vector<std::uint32_t> stack{Get32(dir, 0x4C)};
    std::vector<bool> seen(entries, false);
    std::vector<std::pair<std::string, std::uint32_t>> streams;  // name, entry
    while (!stack.empty()) {
      const std::uint32_t e = stack.back();
      stack.pop_back();
      if (e == kNoStream) continue;
      // In a sound tree each entry is reached once; a second visit means a cycle or a shared
      // branch.
      if (e >= entries || seen[e]) throw Damaged{};
      seen[e] = true;
      const std::size_t at = std::size_t{e} * 128;
      const std::uint16_t nameBytes = Get16(dir, at + 0x40);
      if (dir[at + 0x42] == 2 && nameBytes >= 2 && nameBytes <= 64) {
        std::string name;
        // nameBytes includes the two-byte terminator, which the loop leaves out: "Book" has 10, so
        // i runs 0, 2, 4, 6.
        for (std::size_t i = 0; i + 2 < nameBytes + 0u; i += 2) {
          const std::uint16_t c = Get16(dir, at + i);
          name += c < 0x80 ? static_cast<char>(c) : '?';
        }
        streams.emplace_back(std::move(name), e);
      }
      // Only the two sibling links are followed, not the child link at 0x4C, so streams inside
      // nested storages are not found.
      stack.push_back(Get32(dir, at + 0x44));
      stack.push_back(Get32(dir, at + 0x48));
    }
    // Names are in order of preference: the first one present wins, wherever it stands in the
    // directory, and which gets its index.
    for (std::size_t n = 0; n < names.size(); ++n) {
      for (const auto& [name, e] : streams) {
        if (!EqualNoCaseAscii(name, names[n])) continue;
        const std::size_t at = std::size_t{e} * 128;
        const std::uint32_t start = Get32(dir, at + 0x74);
        std::uint64_t size = Get32(dir, at + 0x78);
        // Only version 4 files use the high half of the size; in version 3 it may hold leftovers,
        // so it is ignored.
        if (Get16(f_, 0x1A) == 4) size |= static_cast<std::uint64_t>(Get32(dir, at + 0x7C)) << 32;
        *stream = size < cutoff_ ? MiniStream(dir, start, size) : Chain(start, size);
        if (which) *which = n;
        return CompoundResult::Ok;
      }
    }
    return CompoundResult::NoSuchStream;
  }

 private:
  std::string_view SectorBytes(std::uint32_t s) const {
    // Sector 0 starts after the header's sector, hence the + 1: sector 3 of 512 bytes lies at
    // 2048.
    const std::size_t at = (std::size_t{s} + 1) * sector_;
    if (at >= f_.size()) throw Damaged{};
    return f_.substr(at, sector_);  // a last sector cut short by the end of the file reads as far as it goes
  }
  static void Append(std::string& out, std::string_view bytes, std::size_t most) {
    out.append(bytes.substr(0, std::min(bytes.size(), most)));
  }

  void ReadFat() {
    std::vector<std::uint32_t> fatSectors;
    const std::uint32_t count = Get32(f_, 0x2C);
    if (count > sectors_) throw Damaged{};
    for (std::size_t i = 0; i < 109 && fatSectors.size() < count; ++i) fatSectors.push_back(Get32(f_, 0x4C + 4 * i));
    std::uint32_t difat = Get32(f_, 0x44);
    std::size_t steps = 0;
    while (fatSectors.size() < count) {
      if (difat >= kMaxRegular || ++steps > sectors_) throw Damaged{};
      const std::string_view d = SectorBytes(difat);
      // The last number of such a sector links to the next one: with 512 bytes, 127 FAT sector
      // numbers and the link at 508.
      const std::size_t perSector = sector_ / 4 - 1;
      for (std::size_t i = 0; i < perSector && fatSectors.size() < count; ++i) fatSectors.push_back(Get32(d, 4 * i));
      difat = Get32(d, 4 * perSector);
    }
    // Entries for sectors the file does not hold are of no use: the table ends with the file.
    const std::size_t wanted = sectors_;
    fat_.reserve(wanted);
    for (std::uint32_t s : fatSectors) {
      if (fat_.size() >= wanted) break;
      if (s >= kMaxRegular) throw Damaged{};
      const std::string_view d = SectorBytes(s);
      for (std::size_t i = 0; i + 4 <= d.size() && fat_.size() < wanted; i += 4) fat_.push_back(Get32(d, i));
    }
  }

  std::string MiniStream(const std::string& dir, std::uint32_t start, std::uint64_t size) const {
    if (size > f_.size()) throw Damaged{};
    // The short sectors live in the root entry's stream; the mini FAT chains them.
    std::uint64_t rootSize = Get32(dir, 0x78);
    if (Get16(f_, 0x1A) == 4) rootSize |= static_cast<std::uint64_t>(Get32(dir, 0x7C)) << 32;
    // The container itself is read through the FAT whatever its size, even below cutoff_.
    const std::string container = Chain(Get32(dir, 0x74), rootSize);
    const std::uint32_t miniFatStart = Get32(f_, 0x3C);
    const std::string miniFatBytes =
        miniFatStart == kEndOfChain || miniFatStart == kFree ? std::string() : WholeChain(miniFatStart);
    std::vector<std::uint32_t> miniFat;
    for (std::size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4) miniFat.push_back(Get32(miniFatBytes, i));
    std::string out;
    std::uint32_t s = start;
    std::size_t steps = 0;
    while (out.size() < size) {
      if (s >= kMaxRegular || s >= miniFat.size() || ++steps > miniFat.size()) throw Damaged{};
      // No + 1 here, as the container has no header: short sector 5 lies at 320.
      const std::size_t at = std::size_t{s} * mini_;
      if (at >= container.size()) throw Damaged{};
      Append(out, std::string_view(container).substr(at, mini_), static_cast<std::size_t>(size) - out.size());
      s = miniFat[s];
    }
    return out;
  }

  std::string_view f_;
  std::size_t sector_ = 512, mini_ = 64, sectors_ = 0;
  std::uint32_t cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
};

}  // namespace

// stream must point to a string and is written only on Ok; which may be null. Both internal
// exceptions end here as result codes; others, such as a failed allocation, pass through.
CompoundResult ReadCompoundStream(std::string_view file, const std::vector<std::string>& names, std::string* stream,
                                  std::size_t* which) {
  try {
    Compound c(file);
    return c.Find(names, stream, which);
  } catch (const Compound::NotCompound&) {
    return CompoundResult::NotCompound;
  } catch (const Damaged&) {
    return CompoundResult::Damaged;
  }
}

}  // namespace kqb::xls_detail
