#include "app/engine/shared_routines.h"

#include <algorithm>
#include <system_error>

#include "platform/fileio.h"

namespace kqb {
namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

void HexPairsToBytes(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return;
  std::string work;
  work.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (!IsHexDigit(hex[i]) || !IsHexDigit(hex[i + 1])) return;
    work.push_back(static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
  }
  out = std::move(work);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string SplitField(std::string_view text, char delim, int n) {
  if (n < 1) return {};
  // The delimiter becomes a line end, then the text splits into lines as a string list would.
  std::string s;
  s.reserve(text.size() + 8);
  for (char c : text) {
    if (c == delim) {
      s += "\r\n";
    } else {
      s.push_back(c);
    }
  }
  std::vector<std::string> lines = SplitLines(s);
  if (static_cast<size_t>(n) > lines.size()) return {};
  return std::move(lines[static_cast<size_t>(n) - 1]);
}

void ListSubFolders(const std::filesystem::path& folder, std::vector<std::string>& list) {
  std::string dir = folder.string();
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  for (std::string& name : ListSubFolderNames(dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir))) {
    // A dot folder is the hidden folder of this platform: its attributes are not plain "directory".
    if (!name.empty() && name[0] != '.') list.push_back(std::move(name));
  }
}

}  // namespace kqb
