#include "app/engine/test_types.h"

#include <system_error>

#include "app/engine/shared_routines.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace kqb {

namespace fs = std::filesystem;

bool IsSafeTestTypeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

fs::path TestTypeRoot(const fs::path& appPath) { return appPath / "testtype"; }

std::vector<std::string> ListTestTypes(const fs::path& appPath) {
  std::vector<std::string> names;
  ListSubFolders(TestTypeRoot(appPath), names);
  return names;
}

std::vector<TestTypeCopy> TestTypeSaveFiles(int type) {
  std::vector<TestTypeCopy> files;
  if ((type >= 1 && type <= 8) || type == 10) files.push_back({"halvex.ini", "halvex.ini"});
  if (type == 9) files.push_back({"leducore.ini", "leducore.ini"});
  if (type == 11) files.push_back({"ledtormix.ini", "ledtormix.ini"});
  if (type == 12) files.push_back({"ledquarnel.ini", "ledquarnel.ini"});
  if (type == 13) {
    files.push_back({"ledt4.ini", "ledt4.ini"});
    files.push_back({"Calibration\\Cal_standard.vlt", "Cal_standard.vlt"});
  }
  files.push_back({"scalib_CIE.txt", "scalib_CIE.txt"});
  files.push_back({"Sensitive.txt", "Sensitive.txt"});
  files.push_back({"KQB7100.ini", "KQB7100.ini"});
  return files;
}

std::vector<TestTypeCopy> TestTypeChooseFiles(int type) {
  std::vector<TestTypeCopy> files = {
      {"KQB7100.ini", "KQB7100.ini"}, {"scalib_CIE.txt", "scalib_CIE.txt"}, {"Sensitive.txt", "Sensitive.txt"}};
  if (type >= 1 && type <= 8) files.push_back({"halvex.ini", "halvex.ini"});
  if (type == 9) files.push_back({"leducore.ini", "leducore.ini"});
  if (type == 11) files.push_back({"ledtormix.ini", "ledtormix.ini"});
  if (type == 13) files.push_back({"Calibration\\Cal_standard.vlt", "Cal_standard.vlt"});
  return files;
}

namespace {

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

TestTypeResult SaveTestType(const fs::path& appPath, std::string_view name, int type, std::string* detail) {
  if (!IsSafeTestTypeName(name)) return TestTypeResult::BadName;
  const fs::path folder = TestTypeRoot(appPath) / fs::path(std::string(name));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    if (detail) *detail = folder.string();
    return TestTypeResult::CopyFailed;
  }
  for (const TestTypeCopy& f : TestTypeSaveFiles(type)) {
    const fs::path src = ResolveNoCase(JoinWinPath(appPath, f.appFile));
    if (!IsFile(src)) continue;
    const fs::path dst = folder / f.typeFile;
    if (!CopyFileOverwrite(src, dst)) {
      if (detail) *detail = dst.string();
      return TestTypeResult::CopyFailed;
    }
  }
  return TestTypeResult::Done;
}

TestTypeResult ChooseTestTypeFiles(const fs::path& appPath, std::string_view name, int type, std::string* detail) {
  if (!IsSafeTestTypeName(name)) return TestTypeResult::BadName;
  const fs::path folder = TestTypeRoot(appPath) / fs::path(std::string(name));
  const std::vector<TestTypeCopy> files = TestTypeChooseFiles(type);
  std::vector<fs::path> sources;
  for (const TestTypeCopy& f : files) {
    const fs::path src = ResolveNoCase(folder / f.typeFile);
    if (!IsFile(src)) {
      if (detail) *detail = (folder / f.typeFile).string();
      return TestTypeResult::MissingSource;
    }
    sources.push_back(src);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path dst = JoinWinPath(appPath, files[i].appFile);
    std::error_code ec;
    fs::create_directories(dst.parent_path(), ec);
    if (!CopyFileOverwrite(sources[i], dst)) {
      if (detail) *detail = dst.string();
      return TestTypeResult::CopyFailed;
    }
  }
  return TestTypeResult::Done;
}

}  // namespace kqb
