// Grid files: the sorting rule table "sdfenxuan.csv" and the grid CSV exports of the sorting-parameter editor.
// One line per grid row, CR LF after each, cells separated by "," with no comma after the last one; a cell that
// holds a comma, a double quote or a line break is enclosed in double quotes with its quotes doubled and each
// line break written as the character 11. GBK on disk, UTF-8 here. No Qt.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqb {

using GridRows = std::vector<std::vector<std::string>>;

// The grid as file text (UTF-8; Utf8ToGbk turns it into the bytes on disk).
std::string GridToCsvText(const GridRows& rows);
// The inverse of GridToCsvText: quotes removed, doubled quotes halved, the character 11 inside quotes back to a
// line break. A last line without CR LF counts; an empty text gives no rows.
GridRows CsvTextToGrid(std::string_view text);

// Writes the grid as one whole new file (atomic replace); false when it could not be written (the old file then
// stays as it was).
bool WriteGridCsv(const std::filesystem::path& path, const GridRows& rows);
// Reads a grid file; nullopt when it cannot be read.
std::optional<GridRows> ReadGridCsv(const std::filesystem::path& path);

// ---- the rule table ----
inline constexpr int kRuleTableColumns = 28;
inline constexpr const char* kRuleTableFileName = "sdfenxuan.csv";

// The two title rows of the rule grid (28 cells each). english: the English titles ("Flux(lm)", "Wd(nm)",
// "Wp(nm)").
GridRows RuleTableTitleRows(bool english);

// Whether a rule row (from the third grid row on) holds nothing but its ordinal: cells 1 to 27 all blank.
bool RuleRowEmpty(const std::vector<std::string>& row);

}  // namespace kqb
