/*
 * Keeps named sets of settings and calibration files under the application folder and swaps them
 * in and out. Two tables, one for saving and one for choosing, map the spectrometer type to pairs
 * of application file and stored file; the save and choose routines walk them after the name
 * check. Both gather or check their sources before anything is staged, then replace existing files
 * through one FileTransaction, while a new set is built in a temporary folder and renamed. The
 * last function clears up what interrupted saves left and turns the result into log lines.
 */
#include "app/engine/product_types.h"

#include <stdio.h>

#include <system_error>
#include <utility>

#include "app/engine/shared_routines.h"
#include "platform/file_transaction.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb {

namespace fs = std::filesystem;

// The empty test comes first because front() and back() need at least one character. Blanks inside
// are allowed: "A B" passes, " AB" does not.
bool IsSafeTestTypeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  // The bytes are taken as unsigned so that those of multi-byte characters (0x80 and up) pass; as
  // signed chars they would be negative and fall under the 0x20 test.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

fs::path TestTypeRoot(const fs::path& appPath) { return appPath / "testtype"; }

std::vector<std::string> ListTestTypes(const fs::path& appPath) {
  std::vector<std::string> names;
  ListSubFolders(TestTypeRoot(appPath), names);
  // Erasing keeps the order of the remaining names, on which the stored list index depends.
  std::erase_if(names, [](const std::string& n) { return IsTemporaryName(n); });
  return names;
}

// The stored name is always flat, even where the application file lies in a sub-folder.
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

// With the error_code overload, a path that is missing or cannot be examined gives false instead
// of an exception.
bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

TestTypeResult SaveTestType(const fs::path& appPath, std::string_view name, int type, std::string* detail) {
  if (!IsSafeTestTypeName(name)) return TestTypeResult::BadName;
  const fs::path root = TestTypeRoot(appPath);
  const fs::path folder = root / fs::path(std::string(name));
  auto failed = [detail](const fs::path& p) {
    if (detail) *detail = p.string();
    return TestTypeResult::CopyFailed;
  };
  std::error_code ec;
  fs::create_directories(root, ec);
  // The sources are read first: nothing is written for a file that cannot be read.
  std::vector<std::pair<std::string, std::string>> files;  // name in the type's folder, bytes
  for (const TestTypeCopy& f : TestTypeSaveFiles(type)) {
    const fs::path src = ResolveNoCase(JoinWinPath(appPath, f.appFile));
    if (!IsFile(src)) continue;
    std::optional<std::string> bytes = ReadFileBytes(src);
    // A file that exists but cannot be read ends the save, unlike a missing one, which is skipped
    // above; otherwise the type would silently lack it.
    if (!bytes) return failed(src);
    files.emplace_back(f.typeFile, std::move(*bytes));
  }
  if (fs::is_directory(folder, ec)) {
    // An existing type: its files replaced as one save; files of it this save does not write stay.
    FileTransaction save(appPath);
    for (const auto& [file, bytes] : files)
      if (!save.Stage(folder / file, bytes)) return failed(folder / file);
    if (!save.Commit()) return failed(save.FailedPath());
    return TestTypeResult::Done;
  }
  // A new type: filled under a temporary name, then renamed into place whole.
  const fs::path staging = TemporaryNameFor(folder);
  // create_directory also gives false when the folder already exists, so a staging folder is never
  // shared with leftovers.
  if (!fs::create_directory(staging, ec)) return failed(folder);
  for (const auto& [file, bytes] : files) {
    if (!WriteFileAtomic(staging / file, bytes)) {
      fs::remove_all(staging, ec);
      // The path reported is the one the file would have had in the finished type, not the
      // temporary one just removed.
      return failed(folder / file);
    }
  }
  // The order matters: the staging folder is synced before the rename, so the final name does not
  // appear ahead of its contents, and the parent is synced afterwards to make the rename itself
  // last. A failed step stops the ones after it.
  if (!SyncFolder(staging) || ::rename(staging.c_str(), folder.c_str()) != 0 || !SyncFolder(root)) {
    fs::remove_all(staging, ec);
    return failed(folder);
  }
  return TestTypeResult::Done;
}

TestTypeResult ChooseTestTypeFiles(const fs::path& appPath, std::string_view name, int type, std::string* detail,
                                   std::optional<int> recordIndex) {
  if (!IsSafeTestTypeName(name)) return TestTypeResult::BadName;
  const fs::path folder = TestTypeRoot(appPath) / fs::path(std::string(name));
  const std::vector<TestTypeCopy> files = TestTypeChooseFiles(type);
  // Runs parallel to files: sources[i] is the resolved path for files[i], which the copy loop
  // relies on.
  std::vector<fs::path> sources;
  for (const TestTypeCopy& f : files) {
    const fs::path src = ResolveNoCase(folder / f.typeFile);
    if (!IsFile(src)) {
      if (detail) *detail = (folder / f.typeFile).string();
      return TestTypeResult::MissingSource;
    }
    sources.push_back(src);
  }
  auto failed = [detail](const fs::path& p) {
    if (detail) *detail = p.string();
    return TestTypeResult::CopyFailed;
  };
  FileTransaction save(appPath);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path dst = JoinWinPath(appPath, files[i].appFile);
    std::optional<std::string> bytes;
    // The stored copy carries the index from when it was saved, and indexes shift as types are
    // added: with "A" and "C", "C" is 1; once "B" exists it is 2. So the current index is put into
    // the text that is staged.
    if (recordIndex && files[i].appFile == "KQB7100.ini") {
      IniFile ini(sources[i], IniFile::Mode::Deferred);
      if (!ini.Readable()) return failed(sources[i]);
      ini.WriteInteger("Dian", "testtype", *recordIndex);
      bytes = ini.Serialize();
    } else {
      bytes = ReadFileBytes(sources[i]);
      if (!bytes) return failed(sources[i]);
    }
    std::error_code ec;
    fs::create_directories(dst.parent_path(), ec);
    if (!save.Stage(dst, *bytes)) return failed(dst);
  }
  if (!save.Commit()) return failed(save.FailedPath());
  return TestTypeResult::Done;
}

std::vector<std::string> CompleteInterruptedStationSaves(const fs::path& appPath) {
  std::vector<fs::path> folders = {appPath / "Calibration", TestTypeRoot(appPath)};
  std::error_code ec;
  // A missing root sets ec and the loop body never runs. Each entry has its own dec, so one that
  // cannot be examined is passed over without ending the scan.
  for (fs::directory_iterator it(TestTypeRoot(appPath), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dec;
    // Linked folders are left out, so the clean-up is not directed into a folder elsewhere through
    // a link.
    if (it->is_directory(dec) && !it->is_symlink(dec) && !IsTemporaryName(it->path().filename().string()))
      folders.push_back(it->path());
  }
  const InterruptedSaves done = CompleteInterruptedSaves(appPath, folders);
  std::vector<std::string> lines;
  for (const fs::path& p : done.completed) lines.push_back("an interrupted save was completed: " + p.string());
  for (const fs::path& p : done.removed) lines.push_back("left by an interrupted save, removed: " + p.string());
  for (const fs::path& p : done.failed) lines.push_back("an interrupted save could not be cleared up: " + p.string());
  return lines;
}

}  // namespace kqb
