#include "platform/ini.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {
namespace {

std::string StripQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

std::string FoldName(std::string_view name) { return AsciiLower(Trim(name)); }

}  // namespace

bool SameNameNoCase(std::string_view a, std::string_view b) { return EqualNoCaseAscii(Trim(a), Trim(b)); }

IniFile::IniFile(std::filesystem::path path, Mode mode) : path_(std::move(path)), mode_(mode) { Reload(); }

void IniFile::Reload() {
  sections_.clear();
  byteOrderMark_ = false;
  auto bytes = ReadFileBytes(path_);
  if (bytes) Parse(*bytes);
  // A file that exists but cannot be read reads as empty; writing it back would replace everything it holds with
  // the few keys written here, so such a file is never written.
  std::error_code ec;
  unreadable_ = !bytes && std::filesystem::exists(ResolveNoCase(path_), ec);
}

// Lines are split on the file's own bytes (no GBK trail byte is CR or LF) and decoded one by one; each line keeps
// its bytes, so a line that is not written is written back exactly as it was read, even when it holds bytes that
// are not valid GBK.
void IniFile::Parse(std::string_view bytes) {
  sections_.push_back(Section{});  // lines before the first header
  size_t pos = 0;
  // A byte-order mark some editors write is not part of the first line; a save keeps it.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    pos = 3;
    byteOrderMark_ = true;
  }
  while (pos <= bytes.size()) {
    size_t end = bytes.find('\n', pos);
    bool last = end == std::string_view::npos;
    std::string_view raw = bytes.substr(pos, last ? std::string_view::npos : end - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (last && raw.empty()) break;
    const std::string text = GbkToUtf8(raw);
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '[') {
      size_t close = t.find(']');
      Section s;
      s.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
      s.hasHeader = true;
      s.raw = std::string(raw);
      sections_.push_back(std::move(s));
    } else {
      Line line;
      line.text = text;
      line.raw = std::string(raw);
      size_t eq = t.find('=');
      if (eq != std::string_view::npos && eq > 0 && t.front() != ';') {
        line.isKey = true;
        line.key = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Trim(t.substr(eq + 1)));
      }
      sections_.back().lines.push_back(std::move(line));
    }
    if (last) break;
    pos = end + 1;
  }
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  for (const auto& s : sections_)
    if (s.hasHeader && SameNameNoCase(s.name, name)) return &s;
  return nullptr;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const IniFile*>(this)->FindSection(name));
}

const IniFile::Line* IniFile::FindKey(const Section& s, std::string_view key) const {
  for (const auto& l : s.lines)
    if (l.isKey && SameNameNoCase(l.key, key)) return &l;
  return nullptr;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s && FindKey(*s, key);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const Section* s = FindSection(section);
  if (!s) return std::string(def);
  const Line* l = FindKey(*s, key);
  if (!l) return std::string(def);
  return StripQuotes(l->value);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  if (!ValueExists(section, key)) return def;
  auto v = ParseInt(ReadString(section, key, ""));
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return def;
  return static_cast<int>(*v);
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  if (!ValueExists(section, key)) return def;
  auto v = ParseFloat(ReadString(section, key, ""));
  return v ? *v : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> out;
  for (const auto& s : sections_) {
    if (!s.hasHeader) continue;
    bool seen = false;
    for (const auto& o : out) seen = seen || SameNameNoCase(o, s.name);
    if (!seen) out.push_back(s.name);
  }
  return out;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  for (auto& kv : ReadSectionValues(section)) out.push_back(kv.first);
  return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const Section* s = FindSection(section);
  if (!s) return out;
  std::unordered_set<std::string> seen;  // folded names: first occurrence wins, in linear time
  seen.reserve(s->lines.size());
  out.reserve(s->lines.size());
  for (const auto& l : s->lines) {
    if (!l.isKey) continue;
    if (seen.insert(FoldName(l.key)).second) out.emplace_back(l.key, StripQuotes(l.value));
  }
  return out;
}

IniFile::Section& IniFile::AddSection(std::string_view name) {
  Section ns;
  ns.name = std::string(Trim(name));
  ns.hasHeader = true;
  sections_.push_back(std::move(ns));
  return sections_.back();
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (mode_ == Mode::WriteThrough) Reload();
  if (Trim(section).empty() || Trim(key).empty()) return;
  Section* s = FindSection(section);
  if (!s) s = &AddSection(section);
  for (auto& l : s->lines) {
    if (l.isKey && SameNameNoCase(l.key, key)) {
      l.value = std::string(value);
      l.text.clear();  // written anew; untouched key lines keep their bytes as read
      l.raw.clear();
      Changed();
      return;
    }
  }
  // A new key goes after the last key line of its section, before trailing blank or comment lines.
  size_t at = s->lines.size();
  for (size_t i = s->lines.size(); i > 0; --i) {
    if (s->lines[i - 1].isKey) {
      at = i;
      break;
    }
    if (i == 1) at = 0;
  }
  if (s->lines.empty()) at = 0;
  Line nl;
  nl.isKey = true;
  nl.key = std::string(Trim(key));
  nl.value = std::string(value);
  s->lines.insert(s->lines.begin() + static_cast<long>(at), std::move(nl));
  Changed();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FormatShortest(value));
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, float value) {
  WriteString(section, key, FormatShortest(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(std::string_view section) {
  if (mode_ == Mode::WriteThrough) Reload();
  bool any = false;
  for (size_t i = sections_.size(); i > 0; --i) {
    if (sections_[i - 1].hasHeader && SameNameNoCase(sections_[i - 1].name, section)) {
      sections_.erase(sections_.begin() + static_cast<long>(i - 1));
      any = true;
    }
  }
  if (any) Changed();
}

void IniFile::WriteSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& pairs) {
  const Mode mode = mode_;
  if (mode == Mode::WriteThrough) Reload();
  mode_ = Mode::Deferred;  // one write at the end, as the last of the single writes would leave the file
  EraseSection(section);
  if (!Trim(section).empty()) {
    Section* s = nullptr;
    std::unordered_map<std::string, size_t> at;  // folded key -> its line
    for (const auto& [key, value] : pairs) {
      const std::string_view k = Trim(key);
      if (k.empty()) continue;
      if (!s) s = &AddSection(section);
      const auto [it, fresh] = at.emplace(AsciiLower(k), s->lines.size());
      if (!fresh) {
        s->lines[it->second].value = value;
        continue;
      }
      Line nl;
      nl.isKey = true;
      nl.key = std::string(k);
      nl.value = value;
      s->lines.push_back(std::move(nl));
    }
  }
  mode_ = mode;
  Changed();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (mode_ == Mode::WriteThrough) Reload();
  Section* s = FindSection(section);
  if (!s) return;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
    if (it->isKey && SameNameNoCase(it->key, key)) {
      s->lines.erase(it);
      Changed();
      return;
    }
  }
}

std::string IniFile::Serialize() const {
  std::string out = byteOrderMark_ ? "\xEF\xBB\xBF" : "";
  for (const auto& s : sections_) {
    if (s.hasHeader) out += (s.raw.empty() ? Utf8ToGbk("[" + s.name + "]") : s.raw) + "\r\n";
    for (const auto& l : s.lines) {
      if (l.isKey && l.text.empty()) out += Utf8ToGbk(l.key + "=" + l.value) + "\r\n";
      else out += (l.raw.empty() ? Utf8ToGbk(l.text) : l.raw) + "\r\n";
    }
  }
  return out;
}

bool IniFile::UpdateFile() {
  lastWriteOk_ = !unreadable_ && WriteFileAtomic(path_, Serialize());
  return lastWriteOk_;
}

void IniFile::Changed() {
  if (mode_ == Mode::WriteThrough) UpdateFile();
}

}  // namespace kqb
