#include "app/engine/flow_list_csv.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/codec.h"
#include "platform/fileio.h"

namespace kqb {

std::string FlowListCsv::bytes(const FlowListCsvTable& table) {
  std::string utf8;
  for (const std::string& c : table.captions) {
    utf8 += c;
    utf8 += ',';
  }
  utf8 += "\r\n";
  const size_t columns = table.captions.empty() ? 0 : table.captions.size() - 1;
  for (const FlowListCsvRow& row : table.rows) {
    utf8 += row.caption;
    utf8 += ',';
    const size_t n = std::max(columns, row.texts.size());
    for (size_t i = 0; i < n; ++i) {
      if (i < row.texts.size()) utf8 += row.texts[i];
      utf8 += ',';
    }
    utf8 += "\r\n";
  }
  return Utf8ToGbk(utf8);
}

bool FlowListCsv::usablePath(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  return true;
}

FlowListCsv::Status FlowListCsv::write(const std::filesystem::path& path, const FlowListCsvTable& table,
                                       std::string* reason) {
  if (!usablePath(path)) return Status::BadName;
  const std::string data = bytes(table);
  errno = 0;
  if (WriteFileAtomic(path, data)) return Status::Ok;
  const int err = errno;
  if (reason) *reason = err ? std::error_code(err, std::generic_category()).message() : std::string("write failed");
  return Status::WriteFailed;
}

}  // namespace kqb
