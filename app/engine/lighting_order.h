// The lighting order: per station and position the relay plus and minus channel that light the LED seated there,
// kept as D<n> (plus) and D_<n> (minus) of [主] (main station) and [副] (deputy station) in "KQB7100.ini"; a
// missing key reads as n. Import reads the same keys from another settings file; export is a byte copy of the
// whole settings file. Qt-free.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqb {

class IniFile;

struct TLightingOrder {
  std::vector<int> plus;  // index position - 1
  std::vector<int> minus;
};

// Reads count positions of a station (1 main, 2 deputy) from an ini file; a missing key or a value that is not an
// integer gives n.
TLightingOrder ReadLightingOrder(const IniFile& ini, int station, int count);

// Writes D<n>, D_<n> for every entry and removes those of positions beyond them; every other key of the section
// (the flux factors k<n>, the additions addx<n>/addy<n>) stays as it is, in its place (in memory; the caller writes the
// file).
void PutLightingOrder(IniFile& ini, int station, const TLightingOrder& order);

// A grid cell as a channel: a whole decimal number (blanks around it allowed); nullopt otherwise.
std::optional<int> ParseChannel(std::string_view text);

enum class LightingSave {
  Saved,
  NoPositions,  // the station has no positions: nothing erased
  BadCell,      // a cell is not an integer: nothing written; badRow (from 1) and badColumn (1 plus, 2 minus) say which
  WriteFailed,  // the file could not be written; it is unchanged
};

// Converts every cell first, then replaces the station's order keys in the settings file, all in
// one atomic replacement, so the section is never left half-written.
LightingSave SaveLightingOrderCells(const std::filesystem::path& settingsFile, int station,
                                    const std::vector<std::string>& plusCells,
                                    const std::vector<std::string>& minusCells, int* badRow = nullptr,
                                    int* badColumn = nullptr);

enum class LightingImport {
  Imported,
  NoOrder,      // the source holds no channel key of either station (empty, unreadable, not a settings file)
  WriteFailed,  // the settings file could not be written; it is unchanged
};

// Import: reads [主] (mainCount positions) and [副] (deputyCount positions) of source (a missing key of a station
// that has others, or of a station the source lacks, reads as n), then writes both sections of the settings file
// in one replacement. The orders are returned only when Imported; otherwise file and orders are unchanged.
LightingImport ImportLightingOrder(const std::filesystem::path& source, const std::filesystem::path& settingsFile,
                                   int mainCount, int deputyCount, TLightingOrder& mainOrder,
                                   TLightingOrder& deputyOrder);

// Export: a byte copy of the settings file to target (replaced atomically). False when it failed.
bool ExportSettingsFile(const std::filesystem::path& settingsFile, const std::filesystem::path& target);

}  // namespace kqb
