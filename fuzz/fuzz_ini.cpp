// The ini layer ("KQB7100.ini", the drivers' ini files, "Specal.ini"): any bytes read without a crash; written
// back untouched they read the same (parse-print-parse); a write of one key keeps every other key's value and
// lands in the file whole.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support.h"
#include "platform/ini.h"

namespace {

using Values = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Values Everything(const kqb::IniFile& ini) {
  Values v;
  for (const auto& s : ini.ReadSections()) v.emplace_back(s, ini.ReadSectionValues(s));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  Fresh();
  const auto path = WriteFile("KQB7100.ini", AsText(data, size));
  kqb::IniFile ini(path, kqb::IniFile::Mode::Deferred);
  const Values before = Everything(ini);
  for (const auto& [section, keys] : before)
    for (const auto& [key, value] : keys) {
      KQB_FUZZ_CHECK(ini.ValueExists(section, key), "[" + section + "] " + key);
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadFloat(section, key, 0);
      (void)ini.ReadBool(section, key, false);
    }

  // Printed and read again: the same sections, keys and values, and the same text once more.
  const std::string printed = ini.Serialize();
  WriteFile("again.ini", printed);
  kqb::IniFile again(Work() / "again.ini", kqb::IniFile::Mode::Deferred);
  KQB_FUZZ_CHECK(Everything(again) == before, "values change when the file is written back");
  KQB_FUZZ_CHECK(again.Serialize() == printed, "a second print differs from the first");

  // One key written through: every other value stays, the new one reads back from the disk.
  kqb::IniFile through(path);
  through.WriteString("Dian", "fuzzkey", "12.5");
  KQB_FUZZ_CHECK(through.LastWriteOk(), "the write failed");
  kqb::IniFile reread(path, kqb::IniFile::Mode::Deferred);
  KQB_FUZZ_CHECK(reread.ReadString("Dian", "fuzzkey", "") == "12.5", "the written key does not read back");
  for (const auto& [section, keys] : before)
    for (const auto& [key, value] : keys) {
      if (kqb::SameNameNoCase(section, "Dian") && kqb::SameNameNoCase(key, "fuzzkey")) continue;
      KQB_FUZZ_CHECK(reread.ReadString(section, key, "\x01missing") == ini.ReadString(section, key, ""),
                     "[" + section + "] " + key + " changed by writing another key");
    }
  return 0;
}
