// Whole-file reads and all-or-nothing writes.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqb {

// Reads the whole file (the name resolved without regard to case); nullopt when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& p);

// Writes to a temporary file in the same folder, flushes it to disk, renames it over the target (an existing name
// of other case is replaced) and flushes the folder. A reader never sees half a file, and a power loss at any
// moment leaves the old file or the new one, never an empty one. A symbolic link stays a link: the file it names
// takes the new content. The new file keeps the permissions of the one it replaces. On failure the old file
// stays and false is returned. Every file the system saves goes through here.
bool WriteFileAtomic(const std::filesystem::path& p, std::string_view bytes);
// Writes all of bytes to fd (a short write goes on, an interrupted one is retried); false on an error.
bool WriteAll(int fd, std::string_view bytes);
// Makes a folder's entries (a rename into it) durable; true also where the file system cannot sync folders
// (EINVAL: the change itself has happened).
bool SyncFolder(const std::filesystem::path& dir);

// The temporary name a save of target uses beside it: "." + the target's name + ".tmp" + process id + "_" + a
// counter. A long name is shortened (whole characters) so the temporary name stays within the 255-byte limit of a
// file name whenever the target's name does.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target);
// Whether a file name is one TemporaryNameFor makes; pid, when given, receives the process id it names.
bool IsTemporaryName(std::string_view fileName, long* pid = nullptr);
// The file a save of p replaces: p found without regard to case, a symbolic link followed to the file it names
// (a dangling link: the file it would name). Empty when the links loop.
std::filesystem::path SaveTarget(const std::filesystem::path& p);
// Writes bytes to a new temporary file beside target (TemporaryNameFor; the permissions of an existing target
// kept) and flushes it to disk. Returns its path, empty on failure (nothing left behind). The target is not
// touched: a rename puts the file in place.
std::filesystem::path StageFile(const std::filesystem::path& target, std::string_view bytes);

// Appends, creating the file; false on failure.
bool AppendFile(const std::filesystem::path& p, std::string_view bytes);

}  // namespace kqb

namespace kqb {

// Copies src over dst (dst replaced atomically, an existing name of other case reused); false on failure.
bool CopyFileOverwrite(const std::filesystem::path& src, const std::filesystem::path& dst);

// Names of the sub-folders of dir, sorted by name (byte order), without "." and "..".
std::vector<std::string> ListSubFolderNames(const std::filesystem::path& dir);

}  // namespace kqb
