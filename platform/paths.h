// Where files live: the application path, the executable's folder, Windows-style suffixes, case-blind names.
#pragma once
#include <filesystem>
#include <string_view>

namespace kqb {

namespace fs = std::filesystem;

// The working directory taken at start (the first call, or what SetAppPath set).
fs::path AppPath();
void SetAppPath(const fs::path& p);

// Folder of the running executable (/proc/self/exe).
fs::path ExeDir();

// Joins a suffix written with backslashes ("\log\system.log", "Calibration\Cal_standard.vlt") onto base.
fs::path JoinWinPath(const fs::path& base, std::string_view suffix);

// Finds an existing entry whose components match p without regard to ASCII case; returns p itself when
// nothing matches (so a new file is created under the given spelling).
fs::path ResolveNoCase(const fs::path& p);

// The one absolute Windows path the system uses, "c:\<name>": $KQB_DRIVE_C/<name>, else AppPath()/<name>.
fs::path DriveCPath(std::string_view name);

}  // namespace kqb
