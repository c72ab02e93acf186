// The flow-list CSV file: what the operator saves of a flow list. GBK text, CR LF line ends; the first line holds
// every column caption as shown, then one line per row in list order (the row caption, then each shown text). Every
// field is followed by ",", so every line ends with ","; nothing is quoted (peers split the lines at the commas).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kqb {

struct FlowListCsvRow {
  std::string caption;             // "12_7": run number "_" sequence (UTF-8)
  std::vector<std::string> texts;  // the shown texts of the columns after the caption (UTF-8)
};

struct FlowListCsvTable {
  std::vector<std::string> captions;  // every column caption, the row-caption column ("  NO") first (UTF-8)
  std::vector<FlowListCsvRow> rows;   // list order, newest first
};

class FlowListCsv {
 public:
  enum class Status {
    Ok,
    BadName,     // the file name is empty, "." or "..", or names a folder; nothing written
    WriteFailed  // the file could not be written; an existing file is left as it was
  };

  // The whole file as bytes (GBK). A row with fewer texts than columns gets empty fields for the rest, so every
  // line has one field per column; texts beyond the columns are written as well.
  static std::string bytes(const FlowListCsvTable& table);

  // Replaces the file at path with bytes(table), all or nothing. On WriteFailed, reason (when given) holds the
  // system's text for the failure.
  static Status write(const std::filesystem::path& path, const FlowListCsvTable& table, std::string* reason = nullptr);

  // A path the export may write to: a file name that is not empty, "." or "..".
  static bool usablePath(const std::filesystem::path& path);
};

}  // namespace kqb
