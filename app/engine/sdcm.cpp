#include "app/engine/sdcm.h"

#include <algorithm>
#include <system_error>

#include "app/engine/log.h"
#include "app/engine/shared_routines.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {

TSdcmTable SdcmTable;

namespace {

double Number(const std::string& line, int lineNo, int field) {
  const std::string text = SplitField(line, ',', field);
  const auto v = ParseFloat(text);
  if (!v) {
    throw SdcmFileError("SDCM.txt line " + std::to_string(lineNo) + ", field " + std::to_string(field) + ": '" +
                        GbkToUtf8(text) + "' is not a valid floating point value");
  }
  return *v;
}

}  // namespace

void LoadSdcmTable(const std::filesystem::path& file, TSdcmTable& table) {
  const std::filesystem::path path = ResolveNoCase(file);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    table = TSdcmTable{};
    return;
  }
  const auto bytes = ReadFileBytes(path);
  if (!bytes) throw SdcmFileError("SDCM.txt cannot be read");
  std::vector<std::string> lines = SplitLines(*bytes);
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  if (lines.size() > static_cast<size_t>(kSdcmMaxEntries)) {
    WriteLog("SDCM.txt holds " + std::to_string(lines.size()) + " lines; only the first " +
                 std::to_string(kSdcmMaxEntries) + " are loaded",
             kLogSystem);
    lines.resize(kSdcmMaxEntries);
  }

  TSdcmTable t;
  t.Names.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int lineNo = static_cast<int>(i) + 1;
    const size_t fields = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    if (fields < 6) {
      throw SdcmFileError("SDCM.txt line " + std::to_string(lineNo) + ": six fields expected, " +
                          std::to_string(fields) + " found");
    }
    t.Names.push_back(GbkToUtf8(SplitField(line, ',', 1)));
    t.Centres[i] = {Number(line, lineNo, 2), Number(line, lineNo, 3)};
    t.Metric[i] = {Number(line, lineNo, 4) / 10000.0, Number(line, lineNo, 5) / 10000.0,
                   Number(line, lineNo, 6) / 10000.0};
    t.Count = lineNo;
  }
  table = std::move(t);
}

}  // namespace kqb
