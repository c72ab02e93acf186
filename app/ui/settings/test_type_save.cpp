#include "app/ui/settings/test_type_save.h"

#include <system_error>

#include "platform/fileio.h"
#include "platform/paths.h"

namespace kqb::ui {

std::vector<TestTypeFile> TestTypeFiles(int type) {
  std::vector<TestTypeFile> out;
  if ((type >= 1 && type <= 8) || type == 10) {
    out.push_back({"halvex.ini", "halvex.ini"});
  } else if (type == 9) {
    out.push_back({"leducore.ini", "leducore.ini"});
  } else if (type == 11) {
    out.push_back({"ledtormix.ini", "ledtormix.ini"});
  } else if (type == 12) {
    out.push_back({"ledquarnel.ini", "ledquarnel.ini"});
  } else if (type == 13) {
    out.push_back({"ledt4.ini", "ledt4.ini"});
    out.push_back({"Calibration\\Cal_standard.vlt", "Cal_standard.vlt"});
  }
  out.push_back({"scalib_CIE.txt", "scalib_CIE.txt"});
  out.push_back({"Sensitive.txt", "Sensitive.txt"});
  out.push_back({"KQB7100.ini", "KQB7100.ini"});
  return out;
}

bool ValidTestTypeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

std::filesystem::path TestTypeFolder(const std::filesystem::path& appPath, std::string_view name) {
  return appPath / "testtype" / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

TestTypeSave SaveTestType(const std::filesystem::path& appPath, std::string_view name, int type,
                          std::string* detail) {
  if (!ValidTestTypeName(name)) return TestTypeSave::BadName;
  const std::filesystem::path folder = TestTypeFolder(appPath, name);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder)) {
    if (detail) *detail = folder.string();
    return TestTypeSave::CopyFailed;
  }
  for (const TestTypeFile& f : TestTypeFiles(type)) {
    const std::filesystem::path src = ResolveNoCase(JoinWinPath(appPath, f.source));
    if (!std::filesystem::is_regular_file(src)) continue;  // a missing source is no failure
    const std::optional<std::string> bytes = ReadFileBytes(src);
    if (!bytes || !WriteFileAtomic(ResolveNoCase(folder / f.target), *bytes)) {
      if (detail) *detail = f.source;
      return TestTypeSave::CopyFailed;
    }
  }
  return TestTypeSave::Saved;
}

}  // namespace kqb::ui
