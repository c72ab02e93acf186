#include "app/engine/identification.h"

#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb {

namespace {

constexpr const char* kSection = "Testsign";

struct Field {
  const char* key;
  std::string TBiaoShi::*member;
};
constexpr Field kFields[] = {
    {"xinghao", &TBiaoShi::xinghao}, {"changshang", &TBiaoShi::changshang}, {"wendu", &TBiaoShi::wendu},
    {"shidu", &TBiaoShi::shidu},     {"renyuan", &TBiaoShi::renyuan},       {"shijian", &TBiaoShi::shijian},
    {"jigou", &TBiaoShi::jigou},     {"beizhu", &TBiaoShi::beizhu},
};

// An ini value is one line: any line break left in the one-line fields becomes a space.
std::string OneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += (s[i] == '\r' || s[i] == '\n') ? ' ' : s[i];
  }
  return out;
}

}  // namespace

std::filesystem::path IdentificationIniPath() { return ResolveNoCase(AppPath() / "KQB7100.ini"); }

std::string EncodeIdentificationNote(std::string_view note) {
  const bool needsEscapes = note.find_first_of("\r\n") != std::string_view::npos ||
                            note.substr(0, kEscapedNoteMark.size()) == kEscapedNoteMark;
  if (!needsEscapes) return std::string(note);  // one line: stored as typed, as any other program would read it
  std::string out(kEscapedNoteMark);
  out.reserve(kEscapedNoteMark.size() + note.size() + 8);
  for (size_t i = 0; i < note.size(); ++i) {
    const char c = note[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\n";
      if (i + 1 < note.size() && note[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeIdentificationNote(std::string_view stored) {
  if (stored.substr(0, kEscapedNoteMark.size()) != kEscapedNoteMark) return std::string(stored);
  stored.remove_prefix(kEscapedNoteMark.size());
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\\' && i + 1 < stored.size()) {
      if (stored[i + 1] == 'n') {
        out += '\n';
        ++i;
        continue;
      }
      if (stored[i + 1] == '\\') {
        out += '\\';
        ++i;
        continue;
      }
    }
    out += stored[i];
  }
  return out;
}

void LoadIdentification(const std::filesystem::path& ini, TBiaoShi& id) {
  IniFile f(ini);
  for (const Field& fd : kFields) id.*fd.member = f.ReadString(kSection, fd.key, "");
  id.beizhu = DecodeIdentificationNote(id.beizhu);
}

void LoadIdentification(TBiaoShi& id) { LoadIdentification(IdentificationIniPath(), id); }

bool SaveIdentification(const std::filesystem::path& ini, const TBiaoShi& id) {
  IniFile f(ini, IniFile::Mode::Deferred);
  for (const Field& fd : kFields) {
    const std::string& v = id.*fd.member;
    f.WriteString(kSection, fd.key, fd.member == &TBiaoShi::beizhu ? EncodeIdentificationNote(v) : OneLine(v));
  }
  return f.UpdateFile();
}

bool SaveIdentification(const std::filesystem::path& ini, const TBiaoShi& id, const TBiaoShi& before) {
  IniFile f(ini, IniFile::Mode::Deferred);
  bool any = false;
  for (const Field& fd : kFields) {
    const std::string& v = id.*fd.member;
    if (v == before.*fd.member) continue;
    any = true;
    f.WriteString(kSection, fd.key, fd.member == &TBiaoShi::beizhu ? EncodeIdentificationNote(v) : OneLine(v));
  }
  return !any || f.UpdateFile();
}

bool SaveIdentification(const TBiaoShi& id) { return SaveIdentification(IdentificationIniPath(), id); }

}  // namespace kqb
