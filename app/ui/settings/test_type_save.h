// Saving the current test type: the spectrometer type's driver settings file, the two calibration files and the
// main settings file copied into <AppPath>/testtype/<name>/, where the test-settings dialog finds them again.
// Qt-free.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kqb::ui {

// One file of a test type: where it lies under AppPath (a "\" suffix) and its name in the test-type folder.
struct TestTypeFile {
  std::string source;
  std::string target;
};

// The files a test type holds for a spectrometer type, in copy order: the driver file (types 1..8 and 10
// "halvex.ini", 9 "leducore.ini", 11 "ledtormix.ini", 12 "ledquarnel.ini", 13 "ledt4.ini" and
// "Calibration\Cal_standard.vlt"), then "scalib_CIE.txt", "Sensitive.txt", "KQB7100.ini".
std::vector<TestTypeFile> TestTypeFiles(int spectrometerType);

// A name that can become one folder under "testtype": not empty, not "." or "..", no path separator, no control
// character, no leading or trailing blank.
bool ValidTestTypeName(std::string_view name);

enum class TestTypeSave {
  Saved,
  BadName,      // nothing written
  CopyFailed,   // a file that exists could not be copied; detail names it
};

// Creates <appPath>/testtype/<name>/ and copies the files there, overwriting. A source that does not exist is
// skipped (found without regard to the case of its name). Each copy is written to a temporary file and renamed.
TestTypeSave SaveTestType(const std::filesystem::path& appPath, std::string_view name, int spectrometerType,
                          std::string* detail = nullptr);

// The folder a name saves into.
std::filesystem::path TestTypeFolder(const std::filesystem::path& appPath, std::string_view name);

}  // namespace kqb::ui
