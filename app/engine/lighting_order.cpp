#include "app/engine/lighting_order.h"

#include <algorithm>
#include <limits>

#include "app/engine/config.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

std::string PlusKey(int n) { return "D" + std::to_string(n); }
std::string MinusKey(int n) { return "D_" + std::to_string(n); }

int ReadChannel(const IniFile& ini, const char* section, const std::string& key, int def) {
  const std::optional<int> v = ParseChannel(ini.ReadString(section, key, ""));
  return v ? *v : def;
}

// The position a lighting-order key stands for: "D<n>" or "D_<n>" (any case) with n from 1; 0 for any other key.
int LightingKeyPosition(std::string_view key) {
  if (key.empty() || (key[0] != 'D' && key[0] != 'd')) return 0;
  key.remove_prefix(1);
  if (!key.empty() && key[0] == '_') key.remove_prefix(1);
  if (key.empty() || key.size() > 9) return 0;
  int n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::optional<int> ParseChannel(std::string_view text) {
  const std::optional<long long> v = ParseInt(Trim(text));
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*v);
}

TLightingOrder ReadLightingOrder(const IniFile& ini, int station, int count) {
  TLightingOrder o;
  const char* section = StationSection(station);
  for (int n = 1; n <= count; ++n) {
    o.plus.push_back(ReadChannel(ini, section, PlusKey(n), n));
    o.minus.push_back(ReadChannel(ini, section, MinusKey(n), n));
  }
  return o;
}

void PutLightingOrder(IniFile& ini, int station, const TLightingOrder& order) {
  const char* section = StationSection(station);
  const std::size_t count = std::min(order.plus.size(), order.minus.size());
  // The section also holds the per-position flux factors and x/y additions: only the order's own keys change.
  // Keys of positions beyond the count go; the others are rewritten in place.
  for (const std::string& key : ini.ReadSection(section)) {
    const int n = LightingKeyPosition(key);
    if (n > 0 && static_cast<std::size_t>(n) > count)
      while (ini.ValueExists(section, key)) ini.DeleteKey(section, key);
  }
  // A channel that reads as it is already (a missing key reads as n) is not written: a confirmation without a
  // change leaves the file as it was.
  for (std::size_t i = 0; i < count; ++i) {
    const int n = static_cast<int>(i) + 1;
    if (ReadChannel(ini, section, PlusKey(n), n) != order.plus[i]) ini.WriteInteger(section, PlusKey(n), order.plus[i]);
    if (ReadChannel(ini, section, MinusKey(n), n) != order.minus[i])
      ini.WriteInteger(section, MinusKey(n), order.minus[i]);
  }
}

LightingSave SaveLightingOrderCells(const std::filesystem::path& settingsFile, int station,
                                    const std::vector<std::string>& plusCells,
                                    const std::vector<std::string>& minusCells, int* badRow, int* badColumn) {
  const std::size_t count = std::min(plusCells.size(), minusCells.size());
  if (count == 0) return LightingSave::NoPositions;
  TLightingOrder order;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<int> p = ParseChannel(plusCells[i]);
    const std::optional<int> m = ParseChannel(minusCells[i]);
    if (!p || !m) {
      if (badRow) *badRow = static_cast<int>(i) + 1;
      if (badColumn) *badColumn = p ? 2 : 1;
      return LightingSave::BadCell;
    }
    order.plus.push_back(*p);
    order.minus.push_back(*m);
  }
  IniFile ini(settingsFile, IniFile::Mode::Deferred);
  PutLightingOrder(ini, station, order);
  return ini.UpdateFile() ? LightingSave::Saved : LightingSave::WriteFailed;
}

LightingImport ImportLightingOrder(const std::filesystem::path& source, const std::filesystem::path& settingsFile,
                                   int mainCount, int deputyCount, TLightingOrder& mainOrder,
                                   TLightingOrder& deputyOrder) {
  TLightingOrder m, d;
  {
    const IniFile src(source, IniFile::Mode::Deferred);
    // A file without a single channel key of either station (empty, unreadable, another kind of file) holds no
    // lighting order: importing it would put every position back to n.
    bool any = false;
    for (int station : {1, 2})
      for (const std::string& key : src.ReadSection(StationSection(station))) any = any || LightingKeyPosition(key) > 0;
    if (!any) return LightingImport::NoOrder;
    m = ReadLightingOrder(src, 1, mainCount);
    d = ReadLightingOrder(src, 2, deputyCount);
  }
  IniFile ini(settingsFile, IniFile::Mode::Deferred);
  PutLightingOrder(ini, 1, m);
  PutLightingOrder(ini, 2, d);
  if (!ini.UpdateFile()) return LightingImport::WriteFailed;
  mainOrder = std::move(m);
  deputyOrder = std::move(d);
  return LightingImport::Imported;
}

bool ExportSettingsFile(const std::filesystem::path& settingsFile, const std::filesystem::path& target) {
  return CopyFileOverwrite(settingsFile, target);
}

}  // namespace kqb
