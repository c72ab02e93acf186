// Small routines shared across the main program: hex and field texts, sub-folder listing. The grid geometry of the
// chromaticity plane is in platform/quad_geometry.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kqb {

// Each pair of hexadecimal digits becomes one character ("0d0a" gives CR LF). A pair that is not
// hexadecimal, or a dangling last digit, leaves out unchanged. Called from the measurement thread.
void HexPairsToBytes(std::string_view hex, std::string& out);

// Lines as a string list reads them: CR, LF or CR LF end a line; a final line end starts no empty line.
std::vector<std::string> SplitLines(std::string_view text);

// The n-th field (from 1) of text split at delim; CR and LF inside the text also split, a line end at the
// very end starts no further field. Empty when n < 1 or beyond the last field.
std::string SplitField(std::string_view text, char delim, int n);

// Appends the names of the folder's plain sub-folders (no symbolic links, no hidden dot folders, no "." or
// "..") to list, sorted by name so the order is the same on every machine. The list is not emptied first.
// A folder that cannot be read adds nothing.
void ListSubFolders(const std::filesystem::path& folder, std::vector<std::string>& list);

}  // namespace kqb
