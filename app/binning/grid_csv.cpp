#include "app/binning/grid_csv.h"

#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

constexpr char kLineBreakInCell = '\x0B';

bool NeedsQuotes(std::string_view cell) { return cell.find_first_of(",\"\r\n") != std::string_view::npos; }

void AppendCell(std::string& out, std::string_view cell) {
  if (!NeedsQuotes(cell)) {
    out += cell;
    return;
  }
  out += '"';
  for (size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\r') {
      out += kLineBreakInCell;
      if (i + 1 < cell.size() && cell[i + 1] == '\n') ++i;  // CR LF is one line break
    } else if (c == '\n') {
      out += kLineBreakInCell;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string GridToCsvText(const GridRows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c) out += ',';
      AppendCell(out, row[c]);
    }
    out += "\r\n";
  }
  return out;
}

GridRows CsvTextToGrid(std::string_view text) {
  GridRows rows;
  std::vector<std::string> row;
  std::string cell;
  bool inQuotes = false;
  bool any = false;  // something of the current line has been read
  auto endLine = [&] {
    row.push_back(std::move(cell));
    cell.clear();
    rows.push_back(std::move(row));
    row.clear();
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else if (c == kLineBreakInCell || c == '\n') {
        cell += '\n';
      } else if (c == '\r') {
        // A line break another program wrote inside quotes (CR LF or a lone CR) is one line break, as written here.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        cell += '\n';
      } else {
        cell += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      inQuotes = true;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endLine();
    } else if (c == kLineBreakInCell) {
      cell += '\n';  // the character 11 stands for a line break wherever it is, so a save keeps the cell
    } else {
      cell += c;
    }
  }
  if (any || inQuotes || !cell.empty() || !row.empty()) endLine();
  return rows;
}

bool WriteGridCsv(const std::filesystem::path& path, const GridRows& rows) {
  return WriteFileAtomic(path, Utf8ToGbk(GridToCsvText(rows)));
}

std::optional<GridRows> ReadGridCsv(const std::filesystem::path& path) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return CsvTextToGrid(GbkToUtf8(*bytes));
}

GridRows RuleTableTitleRows(bool english) {
  GridRows t(2, std::vector<std::string>(kRuleTableColumns));
  auto& r0 = t[0];
  auto& r1 = t[1];
  r0[1] = "BIN NO.";
  r0[4] = "VF(v)";
  r0[6] = english ? "Flux(lm)" : "Φv(lm)";
  r0[8] = "X,Y";
  r0[20] = english ? "Wd(nm)" : "λd(nm)";
  r0[22] = english ? "Wp(nm)" : "λp(nm)";
  r0[24] = "Tc(k)";
  r0[26] = "Ra";
  r1[1] = "NO.";
  r1[2] = "BIN";
  r1[3] = "NAME";
  static const char* const kXY[12] = {"X0", "Y0", "X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4", "X5", "Y5"};
  for (int i = 0; i < 12; ++i) r1[8 + i] = kXY[i];
  for (int c : {4, 6, 20, 22, 24, 26}) {
    r1[c] = "MIN";
    r1[c + 1] = "MAX";
  }
  return t;
}

bool RuleRowEmpty(const std::vector<std::string>& row) {
  for (size_t c = 1; c < row.size(); ++c)
    if (!Trim(row[c]).empty()) return false;
  return true;
}

}  // namespace kqb
