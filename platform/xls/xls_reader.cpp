// Reading .xls workbooks: the workbook stream out of the compound document (compound_file.h), then its BIFF8
// records. Every read is bounds-checked, so a damaged file gives a message, never a read outside the file's
// bytes; memory and time go with the size of the file.
//
// Cells give what Excel shows: numbers (NUMBER, RK, MULRK), texts (LABELSST through the shared-string table,
// LABEL, RSTRING), booleans and error values (BOOLERR), and the cached result of every formula (FORMULA, with
// its text in the STRING record that follows; shared and array formulas keep a FORMULA record per cell too).
// Numbers whose cell format is a date or a time are given as dates and times, as spreadsheet programs show them.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <set>
#include <unordered_map>

#include <iconv.h>

#include "platform/ascii.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/xls/compound_file.h"
#include "platform/xls/xls.h"

namespace kqb {

namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kFilepass = 0x002F, kDatemode = 0x0022, kFormat = 0x041E,
                        kXf = 0x00E0, kBoundsheet = 0x0085, kSst = 0x00FC, kContinue = 0x003C, kLabelsst = 0x00FD,
                        kLabel = 0x0204, kRstring = 0x00D6, kNumber = 0x0203, kRk = 0x027E, kMulrk = 0x00BD,
                        kBoolerr = 0x0205, kFormula = 0x0006, kString = 0x0207, kCodepage = 0x0042;
// FORMULA as some writers still type it (the numbers of Excel 3 and 4); the layout is the same.
constexpr std::uint16_t kFormula3 = 0x0206, kFormula4 = 0x0406;

// Thrown inside the reader for bytes that do not make a workbook; becomes the caller's message.
struct Damaged {};

std::string NotAWorkbook(const std::filesystem::path& path) {
  return "文件不是Excel 97-2003工作簿（.xls）或已损坏：" + path.string();
}

std::uint16_t U16(std::string_view d, std::size_t at) {
  if (at + 2 > d.size()) throw Damaged{};
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}
std::uint32_t U32(std::string_view d, std::size_t at) {
  return static_cast<std::uint32_t>(U16(d, at)) | (static_cast<std::uint32_t>(U16(d, at + 2)) << 16);
}
double F64(std::string_view d, std::size_t at) {
  const std::uint64_t lo = U32(d, at), hi = U32(d, at + 4);
  return std::bit_cast<double>(lo | (hi << 32));
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf16ToUtf8(const std::u16string& u) {
  std::string out;
  out.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    char32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // half of a pair
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The data of a record and of the CONTINUE records after it, read as one: a text whose characters go on in the
// next part takes a new flags byte there (8- or 16-bit characters), every other field just goes on.
class ContinuedReader {
 public:
  explicit ContinuedReader(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

  bool AtEnd() {
    while (part_ < parts_.size() && at_ == parts_[part_].size()) Next();
    return part_ >= parts_.size();
  }
  std::uint8_t U8() {
    if (AtEnd()) throw Damaged{};
    return static_cast<std::uint8_t>(parts_[part_][at_++]);
  }
  std::uint16_t U16() {
    const unsigned lo = U8();
    return static_cast<std::uint16_t>(lo | (U8() << 8));
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | (static_cast<std::uint32_t>(U16()) << 16);
  }
  void Skip(std::uint64_t n) {
    while (n > 0) {
      if (AtEnd()) throw Damaged{};
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, parts_[part_].size() - at_));
      at_ += take;
      n -= take;
    }
  }
  // A text of count characters, the first part with the given width.
  std::string Chars(std::size_t count, bool wide) {
    std::u16string u;
    u.reserve(std::min<std::size_t>(count, 65536));
    while (u.size() < count) {
      if (part_ >= parts_.size()) throw Damaged{};
      if (at_ == parts_[part_].size()) {
        Next();
        if (part_ >= parts_.size()) throw Damaged{};
        if (parts_[part_].empty()) continue;
        wide = (static_cast<unsigned char>(parts_[part_][at_++]) & 0x01) != 0;
        continue;
      }
      const std::string_view p = parts_[part_];
      if (wide) {
        if (at_ + 2 > p.size()) throw Damaged{};  // a character split between records
        u.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(p[at_]) | (static_cast<unsigned char>(p[at_ + 1]) << 8)));
        at_ += 2;
      } else {
        u.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[at_])));
        ++at_;
      }
    }
    return Utf16ToUtf8(u);
  }
  // count bytes, across parts (the 8-bit texts of Excel 5 and 95 go on without a flags byte).
  std::string Bytes(std::size_t count) {
    std::string out;
    while (out.size() < count) {
      if (AtEnd()) throw Damaged{};
      const std::size_t take = std::min(count - out.size(), parts_[part_].size() - at_);
      out.append(parts_[part_].substr(at_, take));
      at_ += take;
    }
    return out;
  }
  // XLUnicodeString (16-bit length) or ShortXLUnicodeString (8-bit length), with rich-text runs and extended
  // data skipped.
  std::string UnicodeString(bool shortLength) {
    const std::size_t count = shortLength ? U8() : U16();
    const std::uint8_t flags = U8();
    std::size_t runs = 0;
    std::uint32_t ext = 0;
    if (flags & 0x08) runs = U16();
    if (flags & 0x04) ext = U32();
    std::string s = Chars(count, (flags & 0x01) != 0);
    Skip(4ull * runs + ext);
    return s;
  }

 private:
  void Next() {
    ++part_;
    at_ = 0;
  }
  std::vector<std::string_view> parts_;
  std::size_t part_ = 0, at_ = 0;
};

struct Record {
  std::uint16_t type = 0;
  std::string_view data;
};

// The records of the workbook stream from a position on.
class Records {
 public:
  Records(std::string_view stream, std::size_t at) : s_(stream), at_(at) {}
  // False at the end of the stream; a record cut short by the end is damage.
  bool Next(Record& r) {
    if (at_ >= s_.size()) return false;
    const std::uint16_t type = U16(s_, at_), len = U16(s_, at_ + 2);
    if (at_ + 4 + len > s_.size()) throw Damaged{};
    r.type = type;
    r.data = s_.substr(at_ + 4, len);
    at_ += 4u + len;
    return true;
  }
  // The data of r and of every CONTINUE record right after it.
  std::vector<std::string_view> WithContinues(const Record& r) {
    std::vector<std::string_view> parts{r.data};
    while (at_ + 4 <= s_.size() && U16(s_, at_) == kContinue) {
      Record c;
      Next(c);
      parts.push_back(c.data);
    }
    return parts;
  }

 private:
  std::string_view s_;
  std::size_t at_;
};

// ---- numbers, dates and times as text ----

// As spreadsheet programs and Python show a number: integers without a point, others in the shortest form that
// reads back the same, fixed-point from 1e-4 up to 1e16, else with an exponent ("1e-07", "1.5e+20").
std::string NumberText(double d) {
  char buf[64];
  if (d == 0) return "0";
  const double a = std::fabs(d);
  const bool fixed = a >= 1e-4 && a < 1e16;
  auto r = std::to_chars(buf, buf + sizeof buf, d, fixed ? std::chars_format::fixed : std::chars_format::scientific);
  return std::string(buf, r.ptr);
}

enum class NumberKind { Plain, Date };

// Whether a number format shows dates or times: what is left of it without quoted texts, escaped characters and
// bracketed parts holds date letters (y, m, d, h, s) and more of them than digit places (0, #, ?).
bool IsDateFormat(const std::string& fmt) {
  std::string s;
  int state = 0;
  for (char c : fmt) {
    if (state == 0) {
      if (c == '"') state = 1;
      else if (c == '\\' || c == '_' || c == '*') state = 2;
      else if (std::string_view("$-+/(): ").find(c) == std::string_view::npos) s += c;
    } else if (state == 1) {
      if (c == '"') state = 0;
    } else {
      state = 0;
    }
  }
  std::string t;
  int depth = 0;
  for (char c : s) {
    if (c == '[') ++depth;
    else if (c == ']' && depth > 0) --depth;
    else if (depth == 0) t += c;
  }
  if (t == "General" || t == "GENERAL" || t == "general" || t == "@" || t == "0.00E+00" || t == "##0.0E+0")
    return false;
  int dates = 0, digits = 0;
  for (char c : t) {
    if (std::string_view("ymdhsYMDHS").find(c) != std::string_view::npos) ++dates;
    else if (c == '0' || c == '#' || c == '?') ++digits;
  }
  return dates > digits;
}

// The built-in number formats that show dates or times (those a workbook uses without a FORMAT record).
bool IsBuiltInDateFormat(unsigned id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58) ||
         (id >= 71 && id <= 81);
}

// A date serial as "YYYY-MM-DD", a time as "HH:MM:SS", both as "YYYY-MM-DD HH:MM:SS"; a serial outside the
// years 1900 to 9999 as a number.
std::string DateText(double serial, bool from1904) {
  if (!(serial >= 0) || serial >= 2958466) return NumberText(serial);
  long long days = static_cast<long long>(serial);
  long long seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  char buf[40];
  std::string date;
  if (days > 0 || from1904) {
    int y, m, d;
    if (!from1904 && days == 60) {
      y = 1900, m = 2, d = 29;  // the day the 1900 date system counts though it never was
    } else {
      // Days from 1970-01-01 of the civil calendar.
      long long z = from1904 ? days - 24107 : days - (days < 60 ? 25568 : 25569);
      z += 719468;
      const long long era = (z >= 0 ? z : z - 146096) / 146097;
      const long long doe = z - era * 146097;
      const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      const long long mp = (5 * doy + 2) / 153;
      d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
      m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
      y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    }
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    date = buf;
  }
  if (!date.empty() && seconds == 0) return date;
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return date.empty() ? std::string(buf) : date + " " + buf;
}

std::string ErrorText(unsigned code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#ERROR!";
  }
}

double RkValue(std::uint32_t rk) {
  double v;
  if (rk & 0x02) {
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    v = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
  }
  return (rk & 0x01) ? v / 100 : v;
}

// ---- the workbook ----

struct SheetEntry {
  std::string name;
  std::uint32_t offset = 0;
};

// Texts of Excel 5 and 95 workbooks: bytes in the workbook's code page (CODEPAGE), turned into UTF-8.
class CodePage {
 public:
  ~CodePage() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  void Set(unsigned cp) {
    std::string name = cp == 936                    ? "GBK"
                       : cp == 367                  ? "ASCII"
                       : cp == 10000 || cp == 32768 ? "MACINTOSH"
                                                    : "CP" + std::to_string(cp);
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    cd_ = iconv_open("UTF-8", name.c_str());
  }
  std::string ToUtf8(const std::string& bytes) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) Set(1252);  // the default of Western Excel
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      for (unsigned char c : bytes) AppendUtf8(out, c);
      return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buf[4096];
    while (inLeft > 0) {
      char* o = buf;
      std::size_t oLeft = sizeof buf;
      const std::size_t rc = iconv(cd_, &in, &inLeft, &o, &oLeft);
      out.append(buf, static_cast<std::size_t>(o - buf));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
        out += "\xEF\xBF\xBD";  // a byte the code page does not hold
        ++in;
        --inLeft;
      }
    }
    return out;
  }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

struct Globals {
  bool from1904 = false;
  bool biff5 = false;  // Excel 5 and 95: 8-bit texts in the code page, no shared strings
  mutable CodePage codePage;
  std::vector<std::string> sst;
  std::vector<std::uint16_t> xfFormat;              // number format of each XF
  std::unordered_map<unsigned, bool> formatIsDate;  // formats the workbook defines
  std::vector<SheetEntry> sheets;                   // worksheets only, in workbook order

  // A text of the cell records: XLUnicodeString, or the 8-bit text of Excel 5 and 95 (16-bit length).
  std::string CellText(ContinuedReader& cr) const {
    if (!biff5) return cr.UnicodeString(false);
    return codePage.ToUtf8(cr.Bytes(cr.U16()));
  }

  bool IsDateXf(unsigned xf) const {
    if (xf >= xfFormat.size()) return false;
    const unsigned id = xfFormat[xf];
    auto it = formatIsDate.find(id);
    return it != formatIsDate.end() ? it->second : IsBuiltInDateFormat(id);
  }
};

enum class Refusal { None, Password, OldFormat };

// A FORMAT record's text, only to tell a date format: a text cut short by its record does not make the workbook
// damaged (spreadsheet programs take such files), it reads as far as it goes.
std::string FormatText(ContinuedReader& cr, bool biff5) {
  const std::size_t count = biff5 ? cr.U8() : cr.U16();
  const std::uint8_t flags = biff5 ? 0 : cr.U8();
  std::string s;
  try {
    if (biff5) {
      for (std::size_t i = 0; i < count; ++i) s += static_cast<char>(cr.U8());
    } else {
      for (std::size_t i = 0; i < count; ++i) s += cr.Chars(1, (flags & 0x01) != 0);
    }
  } catch (const Damaged&) {
  }
  return s;
}

// Reads the workbook globals; Refusal tells a workbook that is read no further.
Refusal ReadGlobals(std::string_view stream, Globals& g) {
  Records recs(stream, 0);
  Record r;
  if (!recs.Next(r) || r.type != kBof || r.data.size() < 4) throw Damaged{};
  const unsigned version = U16(r.data, 0);
  if (version == 0x0500) g.biff5 = true;
  else if (version != 0x0600) return Refusal::OldFormat;
  if (U16(r.data, 2) != 0x0005) throw Damaged{};
  std::vector<std::string> rawNames;  // Excel 5 and 95: decoded once the code page is known
  bool ended = false;
  while (!ended && recs.Next(r)) {
    switch (r.type) {
      case kEof: ended = true; break;
      case kFilepass: return Refusal::Password;
      case kDatemode: g.from1904 = U16(r.data, 0) == 1; break;
      case kCodepage:
        if (g.biff5) g.codePage.Set(U16(r.data, 0));
        break;
      case kFormat: {
        ContinuedReader cr(recs.WithContinues(r));
        const unsigned id = cr.U16();
        g.formatIsDate[id] = IsDateFormat(FormatText(cr, g.biff5));
        break;
      }
      case kXf: g.xfFormat.push_back(U16(r.data, 2)); break;
      case kBoundsheet: {
        ContinuedReader cr({r.data});
        SheetEntry e;
        e.offset = cr.U32();
        cr.U8();  // visible, hidden or very hidden: every worksheet is read
        const unsigned kind = cr.U8();
        if (g.biff5) {
          rawNames.push_back(cr.Bytes(cr.U8()));
        } else {
          e.name = cr.UnicodeString(true);
          rawNames.emplace_back();
        }
        if (kind == 0) g.sheets.push_back(std::move(e));  // charts, macro sheets and modules hold no cells
        else rawNames.pop_back();
        break;
      }
      case kSst: {
        ContinuedReader cr(recs.WithContinues(r));
        cr.U32();  // references
        const std::uint32_t unique = cr.U32();
        // Every string takes three bytes at least: a count beyond the stream is damage, not an allocation.
        if (unique > stream.size() / 3 + 1) throw Damaged{};
        g.sst.reserve(unique);
        for (std::uint32_t i = 0; i < unique; ++i) g.sst.push_back(cr.UnicodeString(false));
        break;
      }
      default: break;
    }
  }
  if (!ended) throw Damaged{};
  if (g.biff5)
    for (std::size_t i = 0; i < g.sheets.size(); ++i) g.sheets[i].name = g.codePage.ToUtf8(rawNames[i]);
  return Refusal::None;
}

// The cells of one worksheet as they are read: later records of a cell replace earlier ones.
class SheetBuilder {
 public:
  void Set(unsigned r, unsigned c, std::string text, bool error = false) {
    if (c >= kXlsMaxColumns) throw Damaged{};
    const std::uint32_t key = (static_cast<std::uint32_t>(r) << 8) | c;
    if (error) errors_.insert(key);
    else errors_.erase(key);
    if (text.empty()) {
      if (r < rows_.size() && c < rows_[r].size()) rows_[r][c].clear();
      return;
    }
    if (rows_.size() <= r) rows_.resize(r + 1u);
    if (rows_[r].size() <= c) rows_[r].resize(c + 1u);
    rows_[r][c] = std::move(text);
  }
  XlsTextSheet Finish(std::string name) {
    XlsTextSheet s;
    s.name = std::move(name);
    for (auto& row : rows_)
      while (!row.empty() && row.back().empty()) row.pop_back();
    while (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
    s.rows = std::move(rows_);
    for (std::uint32_t key : errors_) s.errorCells.push_back({key >> 8, key & 0xFF});
    return s;
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  std::set<std::uint32_t> errors_;
};

XlsTextSheet ReadSheet(std::string_view stream, const Globals& g, const SheetEntry& e) {
  Records recs(stream, e.offset);
  Record r;
  if (!recs.Next(r) || r.type != kBof || r.data.size() < 4) throw Damaged{};
  SheetBuilder b;
  auto number = [&](unsigned row, unsigned col, unsigned xf, double v) {
    b.Set(row, col, g.IsDateXf(xf) ? DateText(v, g.from1904) : NumberText(v));
  };
  int depth = 1;         // a chart inside the sheet brings a BOF .. EOF of its own
  bool pending = false;  // a formula whose text comes in the next STRING record
  unsigned pendingRow = 0, pendingCol = 0;
  while (depth > 0) {
    if (!recs.Next(r)) throw Damaged{};  // the sheet ends without its EOF
    if (r.type == kBof) {
      ++depth;
      continue;
    }
    if (r.type == kEof) {
      --depth;
      continue;
    }
    if (depth > 1) continue;
    const std::string_view d = r.data;
    switch (r.type) {
      case kNumber: number(U16(d, 0), U16(d, 2), U16(d, 4), F64(d, 6)); break;
      case kRk: number(U16(d, 0), U16(d, 2), U16(d, 4), RkValue(U32(d, 6))); break;
      case kMulrk: {
        if (d.size() < 6 || (d.size() - 6) % 6 != 0) throw Damaged{};
        const unsigned row = U16(d, 0), first = U16(d, 2);
        const std::size_t n = (d.size() - 6) / 6;
        if (U16(d, d.size() - 2) != first + n - 1) throw Damaged{};
        for (std::size_t i = 0; i < n; ++i)
          number(row, static_cast<unsigned>(first + i), U16(d, 4 + 6 * i), RkValue(U32(d, 6 + 6 * i)));
        break;
      }
      case kLabelsst: {
        const std::uint32_t i = U32(d, 6);
        if (i >= g.sst.size()) throw Damaged{};
        b.Set(U16(d, 0), U16(d, 2), g.sst[i]);
        break;
      }
      case kLabel:
      case kRstring: {
        const unsigned row = U16(d, 0), col = U16(d, 2);
        ContinuedReader cr(recs.WithContinues(r));
        cr.Skip(6);
        // RSTRING's formatting runs follow the text; they are not read.
        if (g.biff5) {
          b.Set(row, col, g.CellText(cr));
          break;
        }
        const std::size_t count = cr.U16();
        const std::uint8_t flags = cr.U8();
        b.Set(row, col, cr.Chars(count, (flags & 0x01) != 0));
        break;
      }
      case kBoolerr: {
        if (d.size() < 8) throw Damaged{};
        const unsigned v = static_cast<unsigned char>(d[6]);
        if (d[7]) b.Set(U16(d, 0), U16(d, 2), ErrorText(v), true);
        else b.Set(U16(d, 0), U16(d, 2), v ? "TRUE" : "FALSE");
        break;
      }
      case kFormula:
      case kFormula3:
      case kFormula4: {
        if (d.size() < 20) throw Damaged{};
        const unsigned row = U16(d, 0), col = U16(d, 2), xf = U16(d, 4);
        pending = false;
        if (U16(d, 12) != 0xFFFF) {
          number(row, col, xf, F64(d, 6));
          break;
        }
        const unsigned kind = static_cast<unsigned char>(d[6]), v = static_cast<unsigned char>(d[8]);
        switch (kind) {
          case 0:  // a text, in the STRING record that follows
            b.Set(row, col, {});
            pending = true;
            pendingRow = row;
            pendingCol = col;
            break;
          case 1: b.Set(row, col, v ? "TRUE" : "FALSE"); break;
          case 2: b.Set(row, col, ErrorText(v), true); break;
          default: b.Set(row, col, {}); break;  // the empty text
        }
        break;
      }
      case kString: {
        if (!pending) break;
        ContinuedReader cr(recs.WithContinues(r));
        b.Set(pendingRow, pendingCol, g.CellText(cr));
        pending = false;
        break;
      }
      default: break;
    }
  }
  return b.Finish(e.name);
}

// The workbook stream of the compound document: "Workbook" (Excel 97 and later), "Book" (Excel 5 and 95).
struct Stream {
  std::string bytes;
};

std::optional<Stream> WorkbookStream(const std::string& file) {
  Stream s;
  if (xls_detail::ReadCompoundStream(file, {"Workbook", "Book"}, &s.bytes) != xls_detail::CompoundResult::Ok)
    return std::nullopt;
  return s;
}

// What one read asks for and what it gives.
struct ReadRequest {
  enum Kind { kNames, kOneSheet, kAllSheets } kind = kNames;
  std::string name;  // kOneSheet
};
struct ReadResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> names;
  std::vector<XlsTextSheet> sheets;
};

ReadResult Read(const std::filesystem::path& path, const ReadRequest& req) {
  ReadResult res;
  const std::filesystem::path file = ResolveNoCase(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    res.error = "文件不存在或无法读取：" + path.string();
    return res;
  }
  try {
    const std::optional<std::string> bytes = ReadFileBytes(file);
    if (!bytes) {
      res.error = "文件不存在或无法读取：" + path.string();
      return res;
    }
    const std::optional<Stream> stream = WorkbookStream(*bytes);
    if (!stream) {
      // Excel 2.1 to 4.0 wrote the records without a compound document: a BOF of theirs comes first.
      const bool old = bytes->size() >= 4 && (*bytes)[0] == 0x09 &&
                       ((*bytes)[1] == 0x00 || (*bytes)[1] == 0x02 || (*bytes)[1] == 0x04);
      res.error = old ? "工作簿是Excel 4.0或更早的格式，请另存为Excel 97-2003工作簿（.xls）后再读取：" + path.string()
                      : NotAWorkbook(path);
      return res;
    }
    Globals g;
    const Refusal refusal = ReadGlobals(stream->bytes, g);
    if (refusal == Refusal::Password) {
      res.error = "工作簿有密码保护，无法读取：" + path.string();
      return res;
    }
    if (refusal == Refusal::OldFormat) {
      res.error = "工作簿是Excel 4.0或更早的格式，请另存为Excel 97-2003工作簿（.xls）后再读取：" + path.string();
      return res;
    }
    for (const SheetEntry& e : g.sheets) res.names.push_back(e.name);
    if (req.kind == ReadRequest::kNames) {
      res.ok = true;
      return res;
    }
    std::vector<std::size_t> wanted;
    if (req.kind == ReadRequest::kAllSheets) {
      for (std::size_t i = 0; i < g.sheets.size(); ++i) wanted.push_back(i);
    } else {
      std::size_t found = g.sheets.size();
      for (std::size_t i = 0; i < g.sheets.size() && found == g.sheets.size(); ++i)
        if (g.sheets[i].name == req.name) found = i;
      for (std::size_t i = 0; i < g.sheets.size() && found == g.sheets.size(); ++i)
        if (EqualNoCaseAscii(g.sheets[i].name, req.name)) found = i;
      if (found == g.sheets.size()) {
        res.error = "工作簿中没有名为“" + req.name + "”的工作表：" + path.string();
        return res;
      }
      wanted.push_back(found);
    }
    for (std::size_t i : wanted) {
      try {
        res.sheets.push_back(ReadSheet(stream->bytes, g, g.sheets[i]));
      } catch (const Damaged&) {
        res.sheets.clear();
        res.error = "工作表“" + g.sheets[i].name + "”已损坏，无法读取：" + path.string();
        return res;
      }
    }
    res.ok = true;
  } catch (const Damaged&) {
    res = ReadResult{};
    res.error = NotAWorkbook(path);
  } catch (const std::bad_alloc&) {
    res = ReadResult{};
    res.error = "内存不足，无法读取文件：" + path.string();
  }
  return res;
}

bool Done(const ReadResult& r, std::string* error) {
  if (!r.ok && error) *error = r.error.empty() ? "无法读取文件" : r.error;
  return r.ok;
}

}  // namespace

bool XlsTextSheet::IsError(std::size_t r, std::size_t c) const {
  return std::any_of(errorCells.begin(), errorCells.end(),
                     [&](const XlsCellRef& e) { return e.row == r && e.column == c; });
}

std::string XlsCellName(std::size_t row, std::size_t column) {
  std::string letters;
  std::size_t c = column + 1;
  while (c > 0) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    c = (c - 1) / 26;
  }
  return letters + std::to_string(row + 1);
}

std::optional<std::vector<std::string>> ReadXlsSheetNames(const std::filesystem::path& path, std::string* error) {
  ReadResult r = Read(path, {ReadRequest::kNames, {}});
  if (!Done(r, error)) return std::nullopt;
  return std::move(r.names);
}

std::optional<XlsTextSheet> ReadXlsSheet(const std::filesystem::path& path, std::string_view name, std::string* error) {
  ReadResult r = Read(path, {ReadRequest::kOneSheet, std::string(name)});
  if (!Done(r, error) || r.sheets.size() != 1) return std::nullopt;
  return std::move(r.sheets.front());
}

std::optional<std::vector<XlsTextSheet>> ReadXlsWorkbook(const std::filesystem::path& path, std::string* error) {
  ReadResult r = Read(path, {ReadRequest::kAllSheets, {}});
  if (!Done(r, error)) return std::nullopt;
  return std::move(r.sheets);
}

}  // namespace kqb
