// Test types: named folders under <AppPath>/testtype holding copies of the settings and calibration files of one
// kind of product. Saving copies the current files there; choosing one copies them back. Qt-free.
//
// A name becomes a folder name, so it is refused when empty, "." or "..", when it holds a path separator ("/"
// or "\") or a control character, or when it begins or ends with a blank. Saving, choosing and every dialog that
// asks for a name use this one rule.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqb {

// True when name can become one folder under "testtype".
bool IsSafeTestTypeName(std::string_view name);

// <appPath>/testtype
std::filesystem::path TestTypeRoot(const std::filesystem::path& appPath);

// The names of the test types: the plain sub-folders of <appPath>/testtype, sorted by name (a save's temporary
// folder is none). The list index is what [Dian] testtype stores.
std::vector<std::string> ListTestTypes(const std::filesystem::path& appPath);

// One copy of a test type: the file under the application folder (a "\" suffix) and its name in the folder.
struct TestTypeCopy {
  std::string appFile;   // "KQB7100.ini", "Calibration\Cal_standard.vlt", ...
  std::string typeFile;  // name inside the test-type folder
};

// What saving stores for a spectrometer type: the driver settings file (types 1..8 and 10 "halvex.ini", 9
// "leducore.ini", 11 "ledtormix.ini", 12 "ledquarnel.ini", 13 "ledt4.ini" and the emission spectrometer's
// "Calibration\Cal_standard.vlt"), then "scalib_CIE.txt", "Sensitive.txt" and "KQB7100.ini".
std::vector<TestTypeCopy> TestTypeSaveFiles(int spectrometerType);

// What choosing copies back, in order: "KQB7100.ini", "scalib_CIE.txt", "Sensitive.txt", then the driver
// settings file of the type (1..8 "halvex.ini", 9 "leducore.ini", 11 "ledtormix.ini"; none for 10, 12 and 13),
// and for type 13 "Cal_standard.vlt" into "Calibration\".
std::vector<TestTypeCopy> TestTypeChooseFiles(int spectrometerType);

enum class TestTypeResult {
  Done,
  BadName,        // the name is not safe; nothing touched
  MissingSource,  // choosing: a file of the type is missing; nothing copied. detail: its path
  CopyFailed,     // a file could not be read or written; detail: the file. Nothing changed
};

// Saves the current files as test type name, overwriting, as one save (FileTransaction): every file of the type
// is the new one, or every file stays as it was, also when the process is killed. A new type's folder is filled
// under a temporary name and renamed into place, so a failed save leaves no folder behind. A file that does not
// exist in the application folder (found without regard to the case of its name) is skipped.
TestTypeResult SaveTestType(const std::filesystem::path& appPath, std::string_view name, int spectrometerType,
                            std::string* detail = nullptr);

// Copies test type name back into the application folder for the spectrometer type, as one save: every file is
// the type's, or every file stays as it was. Every source is checked first (the first missing path is reported).
// recordIndex, when given, is written as [Dian] testtype into the copy of "KQB7100.ini" in the same save, so the
// choice is recorded exactly when its files are in place. Creates the "Calibration" folder when a type-13 file
// goes there.
TestTypeResult ChooseTestTypeFiles(const std::filesystem::path& appPath, std::string_view name, int spectrometerType,
                                   std::string* detail = nullptr, std::optional<int> recordIndex = std::nullopt);

// What the start finds of saves that were interrupted (the station folder, "Calibration", "testtype" and every
// test-type folder): committed saves completed, temporary files removed (FileTransaction). Returns one line per
// thing done, for the log.
std::vector<std::string> CompleteInterruptedStationSaves(const std::filesystem::path& appPath);

}  // namespace kqb
