#include "app/engine/settings_record.h"

#include <cmath>
#include <cstring>

#include "platform/fileio.h"

namespace kqb {

TSettingsRecord SettingsRecord;

std::string EncodeSettingsRecord(const TSettingsRecord& r) {
  std::string bytes(kSettingsRecordSize, '\0');
  std::memcpy(bytes.data(), &r, kSettingsRecordSize);
  return bytes;
}

namespace {

bool AllFinite(const TSettingsRecord& r) {
  if (!std::isfinite(r.ShiJian)) return false;
  const double doubles[] = {r.sewen2,     r.sewen,       r.ciexmax,    r.ciexmin,     r.cieymax,    r.cieymin,
                            r.ldlmax,     r.ldlmin,      r.lmmax,      r.lmmin,       r.ramax,      r.ramin,
                            r.r9max,      r.r9min,       r.gglmax,     r.gglmin,      r.sewenstand, r.sewenpiancha,
                            r.ciexstand,  r.ciexpiancha, r.cieystand,  r.cieypiancha, r.ldlstand,   r.ldlpiancha,
                            r.lmstand,    r.lmpiancha,   r.rastand,    r.rapiancha,   r.r9stand,    r.r9piancha,
                            r.gglstand,   r.gglpiancha,  r.offsetzhu,  r.offsetlm,    r.offsetx,    r.offsety,
                            r.offsetfeng, r.offdianya,   r.offdianya1, r.offr9,       r.offra,      r.offggl};
  for (double d : doubles) {
    if (!std::isfinite(d)) return false;
  }
  return true;
}

}  // namespace

SettingsRecordError DecodeSettingsRecord(std::string_view bytes, TSettingsRecord& out) {
  if (bytes.size() < kSettingsRecordSize) return SettingsRecordError::TooShort;
  TSettingsRecord r;
  std::memcpy(&r, bytes.data(), kSettingsRecordSize);
  if (!AllFinite(r)) return SettingsRecordError::Damaged;
  out = r;
  return SettingsRecordError::None;
}

SettingsRecordError ReadSettingsRecordFile(const std::filesystem::path& file, TSettingsRecord& out) {
  const std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) return SettingsRecordError::Unreadable;
  return DecodeSettingsRecord(*bytes, out);
}

bool WriteSettingsRecordFile(const std::filesystem::path& file, const TSettingsRecord& r) {
  return WriteFileAtomic(file, EncodeSettingsRecord(r));
}

std::filesystem::path WithSetExtension(const std::filesystem::path& file) {
  if (file.has_extension() && file.extension() != ".") return file;
  std::filesystem::path p = file;
  if (p.extension() == ".") p.replace_extension();
  p += ".set";
  return p;
}

std::string SettingsRecordErrorText(SettingsRecordError e, bool english) {
  switch (e) {
    case SettingsRecordError::None: return {};
    case SettingsRecordError::Unreadable:
      return english ? "The settings file cannot be read; nothing was loaded." : "设置文件无法读取，未导入任何设置！";
    case SettingsRecordError::TooShort:
      return english ? "The settings file is shorter than 448 bytes; nothing was loaded."
                     : "设置文件不足448字节，未导入任何设置！";
    case SettingsRecordError::Damaged:
      return english ? "The settings file is damaged (a value is not a number); nothing was loaded."
                     : "设置文件已损坏（数值无效），未导入任何设置！";
  }
  return {};
}

}  // namespace kqb
