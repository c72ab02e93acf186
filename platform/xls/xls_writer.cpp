// The BIFF8 records of a workbook of text and number sheets, and the compound document around them.
//
// Workbook globals: BOF, CODEPAGE (UTF-16), DATEMODE, WINDOW1, four FONTs, sixteen XFs (fifteen style XFs and
// the default cell XF 15), the STYLE of "Normal", one BOUNDSHEET per sheet, SST (continued in CONTINUE records
// where it outgrows a record, a text split between two records as the format splits it), EXTSST, EOF. Each sheet: BOF,
// COLINFO for columns of a set width, DIMENSIONS, the cells (LABELSST for texts, NUMBER for numbers, row by row),
// WINDOW2, EOF. Every string is written as 16-bit characters.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/fileio.h"
#include "platform/xls/xls.h"

namespace kqb {

namespace {

constexpr std::size_t kMaxRecordData = 8224;
constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kDatemode = 0x0022, kWindow1 = 0x003D,
                        kFont = 0x0031, kXf = 0x00E0, kStyle = 0x0293, kBoundsheet = 0x0085, kSst = 0x00FC,
                        kExtsst = 0x00FF, kContinue = 0x003C, kColinfo = 0x007D, kDimensions = 0x0200,
                        kLabelsst = 0x00FD, kNumber = 0x0203, kWindow2 = 0x023E;
constexpr std::uint16_t kCellXf = 15;
// Below this size a stream would go into the compound document's small-block area, which some readers of
// workbooks do not look into: the workbook stream is padded up to it.
constexpr std::size_t kMinWorkbookStream = 4096;

void Put8(std::string& b, unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); }
void Put16(std::string& b, unsigned v) {
  Put8(b, v);
  Put8(b, v >> 8);
}
void Put32(std::string& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutDouble(std::string& b, double d) {
  std::uint64_t u = std::bit_cast<std::uint64_t>(d);
  Put32(b, static_cast<std::uint32_t>(u));
  Put32(b, static_cast<std::uint32_t>(u >> 32));
}
void Patch32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutRecord(std::string& out, std::uint16_t type, const std::string& data) {
  Put16(out, type);
  Put16(out, static_cast<unsigned>(data.size()));
  out += data;
}

// UTF-8 to UTF-16 code units; a byte that does not start a valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    auto cont = [&](std::size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0 && cont(1)) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
      char32_t v = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        len = 3;
      }
    } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
      char32_t v = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        cp = v;
        len = 4;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

void PutUtf16Chars(std::string& b, const std::u16string& u, std::size_t from, std::size_t count) {
  for (std::size_t k = from; k < from + count; ++k) Put16(b, u[k]);
}

// ShortXLUnicodeString: one byte of length, the flags byte (16-bit characters), the characters.
void PutShortString(std::string& b, const std::u16string& u) {
  Put8(b, static_cast<unsigned>(u.size()));
  Put8(b, 0x01);
  PutUtf16Chars(b, u, 0, u.size());
}

std::string NonFiniteText(double d) {
  if (std::isnan(d)) return "nan";
  return d < 0 ? "-inf" : "inf";
}

// The shared-string table: unique texts in order of first use.
struct StringTable {
  std::vector<std::u16string> texts;
  std::unordered_map<std::string, std::uint32_t> index;
  std::uint32_t references = 0;

  std::uint32_t Add(const std::string& utf8) {
    ++references;
    auto [it, inserted] = index.try_emplace(utf8, static_cast<std::uint32_t>(texts.size()));
    if (inserted) texts.push_back(Utf8ToUtf16(utf8));
    return it->second;
  }
};

// Writes a record that may grow past the record limit: the rest goes into CONTINUE records.
class ContinuedRecord {
 public:
  ContinuedRecord(std::string& out, std::uint16_t type) : out_(out) { Begin(type); }
  std::size_t Space() const { return kMaxRecordData - (out_.size() - dataStart_); }
  void Continue() {
    Finish();
    Begin(kContinue);
  }
  // Where the next byte goes: in the stream, and inside its record counted from the record's header.
  std::size_t StreamPos() const { return out_.size(); }
  std::size_t RecordOffset() const { return out_.size() - dataStart_ + 4; }
  std::string& Data() { return out_; }
  void Finish() {
    std::size_t len = out_.size() - dataStart_;
    out_[dataStart_ - 2] = static_cast<char>(len & 0xFF);
    out_[dataStart_ - 1] = static_cast<char>(len >> 8);
  }

 private:
  void Begin(std::uint16_t type) {
    Put16(out_, type);
    Put16(out_, 0);
    dataStart_ = out_.size();
  }
  std::string& out_;
  std::size_t dataStart_ = 0;
};

void PutSst(std::string& out, const StringTable& sst) {
  std::vector<std::pair<std::uint32_t, std::uint16_t>> starts;  // per string: stream position, record offset
  starts.reserve(sst.texts.size());
  ContinuedRecord rec(out, kSst);
  Put32(out, sst.references);
  Put32(out, static_cast<std::uint32_t>(sst.texts.size()));
  for (const std::u16string& u : sst.texts) {
    // The length and flags stay with the first character: a text starts in the next CONTINUE record when they
    // would not. Characters that do not fit go on in the next CONTINUE record, which starts with the flags byte
    // again; a character (and a surrogate pair) is never split.
    if (rec.Space() < 3 + (u.empty() ? 0 : 2)) rec.Continue();
    starts.emplace_back(static_cast<std::uint32_t>(rec.StreamPos()), static_cast<std::uint16_t>(rec.RecordOffset()));
    Put16(out, static_cast<unsigned>(u.size()));
    Put8(out, 0x01);
    std::size_t at = 0;
    while (at < u.size()) {
      std::size_t take = std::min(rec.Space() / 2, u.size() - at);
      if (take < u.size() - at && take > 0 && u[at + take - 1] >= 0xD800 && u[at + take - 1] < 0xDC00) --take;
      if (take == 0) {
        rec.Continue();
        Put8(out, 0x01);
        continue;
      }
      PutUtf16Chars(out, u, at, take);
      at += take;
    }
  }
  rec.Finish();

  // EXTSST: the position of every dsst-th string, in at most 128 buckets.
  std::size_t dsst = std::max<std::size_t>(8, (sst.texts.size() + 127) / 128);
  std::string ext;
  Put16(ext, static_cast<unsigned>(dsst));
  for (std::size_t k = 0; k < starts.size(); k += dsst) {
    Put32(ext, starts[k].first);
    Put16(ext, starts[k].second);
    Put16(ext, 0);
  }
  PutRecord(out, kExtsst, ext);
}

std::string BofData(unsigned kind) {
  std::string d;
  Put16(d, 0x0600);  // BIFF8
  Put16(d, kind);    // 0x0005 workbook globals, 0x0010 worksheet
  Put16(d, 0x0DBB);  // build
  Put16(d, 0x07CC);  // year
  Put32(d, 0);       // file history
  Put32(d, 0x0006);  // lowest version that can read the file: BIFF8
  return d;
}

void PutGlobalsHead(std::string& out) {
  PutRecord(out, kBof, BofData(0x0005));
  std::string d;
  Put16(d, 1200);  // strings are UTF-16
  PutRecord(out, kCodepage, d);
  d.clear();
  Put16(d, 0);  // dates count from 1900
  PutRecord(out, kDatemode, d);
  d.clear();
  Put16(d, 0);       // left
  Put16(d, 0);       // top
  Put16(d, 0x4000);  // width
  Put16(d, 0x2000);  // height
  Put16(d, 0x0038);  // horizontal and vertical scroll bars, sheet tabs
  Put16(d, 0);       // selected sheet
  Put16(d, 0);       // first tab shown
  Put16(d, 1);       // selected tabs
  Put16(d, 600);     // tab bar width ratio
  PutRecord(out, kWindow1, d);
  // Fonts 0 to 3 (index 4 is never used by the format's convention).
  for (int i = 0; i < 4; ++i) {
    d.clear();
    Put16(d, 200);     // 10 points, in twips
    Put16(d, 0);       // no attributes
    Put16(d, 0x7FFF);  // automatic colour
    Put16(d, 400);     // normal weight
    Put16(d, 0);       // no super- or subscript
    Put8(d, 0);        // no underline
    Put8(d, 0);        // family
    Put8(d, 0);        // character set
    Put8(d, 0);
    PutShortString(d, u"Arial");
    PutRecord(out, kFont, d);
  }
  // XF 0 to 14: style XFs; XF 15: the cell XF every cell uses.
  for (int i = 0; i < 16; ++i) {
    bool style = i < 15;
    d.clear();
    Put16(d, 0);                        // font
    Put16(d, 0);                        // number format "General"
    Put16(d, style ? 0xFFF5 : 0x0001);  // locked; style XF without parent, or cell XF on style XF 0
    Put8(d, 0x20);                      // aligned at the bottom
    Put8(d, 0);                         // no rotation
    Put8(d, 0);                         // no indent
    Put8(d, 0);                         // every attribute from the parent style
    Put32(d, 0);                        // no borders
    Put32(d, 0);
    Put16(d, 0x20C0);  // pattern colours: automatic
    PutRecord(out, kXf, d);
  }
  d.clear();
  Put16(d, 0x8000);  // built-in style on XF 0
  Put8(d, 0);        // "Normal"
  Put8(d, 0xFF);
  PutRecord(out, kStyle, d);
}

struct SheetExtent {
  std::size_t rows = 0, columns = 0;  // one past the last used row and column
};

SheetExtent Extent(const XlsSheet& sheet) {
  SheetExtent e;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const auto& row = sheet.rows[r];
    for (std::size_t c = row.size(); c > 0; --c) {
      if (!row[c - 1].IsEmpty()) {
        e.rows = r + 1;
        e.columns = std::max(e.columns, c);
        break;
      }
    }
  }
  return e;
}

void PutSheet(std::string& out, const XlsSheet& sheet, StringTable& sst) {
  PutRecord(out, kBof, BofData(0x0010));
  std::string d;
  for (std::size_t c = 0; c < sheet.columnWidths.size() && c < kXlsMaxColumns; ++c) {
    double w = sheet.columnWidths[c];
    if (!(w > 0)) continue;
    d.clear();
    Put16(d, static_cast<unsigned>(c));
    Put16(d, static_cast<unsigned>(c));
    Put16(d, static_cast<unsigned>(std::lround(std::min(w, 255.0) * 256)));
    Put16(d, kCellXf);
    Put16(d, 0);
    Put16(d, 0);
    PutRecord(out, kColinfo, d);
  }
  SheetExtent e = Extent(sheet);
  d.clear();
  Put32(d, 0);
  Put32(d, static_cast<std::uint32_t>(e.rows));
  Put16(d, 0);
  Put16(d, static_cast<unsigned>(e.columns));
  Put16(d, 0);
  PutRecord(out, kDimensions, d);
  for (std::size_t r = 0; r < e.rows; ++r) {
    const auto& row = sheet.rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      const XlsCell& cell = row[c];
      if (cell.IsEmpty()) continue;
      d.clear();
      Put16(d, static_cast<unsigned>(r));
      Put16(d, static_cast<unsigned>(c));
      Put16(d, kCellXf);
      if (cell.kind() == XlsCell::Kind::Number && std::isfinite(cell.number())) {
        PutDouble(d, cell.number());
        PutRecord(out, kNumber, d);
      } else {
        Put32(d, sst.Add(cell.kind() == XlsCell::Kind::Number ? NonFiniteText(cell.number()) : cell.text()));
        PutRecord(out, kLabelsst, d);
      }
    }
  }
  d.clear();
  Put16(d, 0x06B6);  // grid, headers, zeros, outline symbols; selected and shown
  Put16(d, 0);       // top row shown
  Put16(d, 0);       // left column shown
  Put16(d, 0x40);    // grid line colour: automatic
  Put16(d, 0);
  Put16(d, 0);  // page-break preview zoom: default
  Put16(d, 0);  // normal zoom: default
  Put32(d, 0);
  PutRecord(out, kWindow2, d);
  PutRecord(out, kEof, "");
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::optional<std::string> BuildWorkbookStream(const std::vector<XlsSheet>& sheets, std::string* error) {
  if (sheets.empty()) {
    Fail(error, "工作簿中没有工作表。");
    return std::nullopt;
  }
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const XlsSheet& s = sheets[i];
    if (!IsValidXlsSheetName(s.name)) {
      Fail(error, "工作表名称无效（1至31个字符，不能含 : \\ / ? * [ ]）：" + s.name);
      return std::nullopt;
    }
    for (std::size_t j = 0; j < i; ++j) {
      // Sheet names are compared as spreadsheet programs do: ASCII letters without regard to case.
      if (EqualNoCaseAscii(sheets[j].name, s.name)) {
        Fail(error, "工作表名称重复：" + s.name);
        return std::nullopt;
      }
    }
    SheetExtent e = Extent(s);
    if (e.rows > kXlsMaxRows || e.columns > kXlsMaxColumns) {
      Fail(error, "工作表“" + s.name + "”超出Excel 97-2003的大小（最多65536行、256列）。");
      return std::nullopt;
    }
    for (std::size_t r = 0; r < e.rows; ++r) {
      for (std::size_t c = 0; c < s.rows[r].size(); ++c) {
        const XlsCell& cell = s.rows[r][c];
        // A UTF-8 text has at least as many bytes as UTF-16 code units.
        if (cell.kind() != XlsCell::Kind::Text || cell.text().size() <= kXlsMaxTextChars) continue;
        const std::size_t n = Utf8ToUtf16(cell.text()).size();
        if (n > kXlsMaxTextChars) {
          Fail(error, "工作表“" + s.name + "”的单元格" + XlsCellName(r, c) + "有" + std::to_string(n) +
                          "个字符，超过Excel 97-2003单元格的" + std::to_string(kXlsMaxTextChars) + "个字符。");
          return std::nullopt;
        }
      }
    }
  }

  // The sheets first, so the shared strings are known; then the globals, whose size places the sheets.
  StringTable sst;
  std::vector<std::string> sheetStreams(sheets.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) PutSheet(sheetStreams[i], sheets[i], sst);

  std::string out;
  PutGlobalsHead(out);
  std::vector<std::size_t> offsetFields;
  for (const XlsSheet& s : sheets) {
    std::string d;
    Put32(d, 0);  // the sheet's BOF position, filled in below
    Put16(d, 0);  // visible worksheet
    PutShortString(d, Utf8ToUtf16(s.name));
    offsetFields.push_back(out.size() + 4);
    PutRecord(out, kBoundsheet, d);
  }
  PutSst(out, sst);
  PutRecord(out, kEof, "");
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    Patch32(out, offsetFields[i], static_cast<std::uint32_t>(out.size()));
    out += sheetStreams[i];
  }
  if (out.size() < kMinWorkbookStream) out.resize(kMinWorkbookStream, '\0');
  return out;
}

// The compound document holding the workbook stream, built in memory.
std::optional<std::string> WrapInCompoundDocument(const std::string& workbook, std::string* error) {
  static std::once_flag init;
  std::call_once(init, [] { gsf_init(); });
  // The class of an Excel workbook: {00020820-0000-0000-C000-000000000046}.
  static const guint8 kExcelClass[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  bool ok = ole != nullptr;
  if (ok) {
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), kExcelClass);
    GsfOutput* stream = gsf_outfile_new_child(ole, "Workbook", FALSE);
    ok = stream != nullptr &&
         gsf_output_write(stream, workbook.size(), reinterpret_cast<const guint8*>(workbook.data()));
    if (stream) {
      ok = gsf_output_close(stream) && ok;
      g_object_unref(stream);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
  }
  std::optional<std::string> bytes;
  if (ok) {
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
    gsf_off_t size = gsf_output_size(sink);
    if (data && size > 0) bytes.emplace(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  }
  if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
  g_object_unref(sink);
  if (!bytes) Fail(error, "无法生成Excel工作簿。");
  return bytes;
}

}  // namespace

bool IsValidXlsSheetName(std::string_view name) {
  if (name.empty()) return false;
  std::u16string u = Utf8ToUtf16(name);
  if (u.size() > kXlsMaxSheetNameChars) return false;
  for (char16_t c : u) {
    if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' || c == u']' || c == 0xFFFD ||
        c < 0x20)
      return false;
  }
  // A name may not begin or end with an apostrophe.
  return u.front() != u'\'' && u.back() != u'\'';
}

std::optional<std::string> BuildXlsWorkbook(const std::vector<XlsSheet>& sheets, std::string* error) {
  auto stream = BuildWorkbookStream(sheets, error);
  if (!stream) return std::nullopt;
  return WrapInCompoundDocument(*stream, error);
}

bool WriteXlsWorkbook(const std::filesystem::path& path, const std::vector<XlsSheet>& sheets, std::string* error) {
  auto bytes = BuildXlsWorkbook(sheets, error);
  if (!bytes) return false;
  if (!WriteFileAtomic(path, *bytes)) return Fail(error, "无法写入文件：" + path.string());
  return true;
}

bool WriteXlsWorkbook(const std::filesystem::path& path, const XlsSheet& sheet, std::string* error) {
  return WriteXlsWorkbook(path, std::vector<XlsSheet>{sheet}, error);
}

}  // namespace kqb
