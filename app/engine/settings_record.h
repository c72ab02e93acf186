// The test settings as one binary record, the "*.set" files of the test-settings dialog: exactly 448 bytes,
// little-endian, "single" a 32-bit and "double" a 64-bit IEEE 754 float, "int" a signed 32-bit integer, natural
// alignment (the four reserved slots are the alignment gaps). Flags are 1 for checked and 2 for not checked.
// Qt-free.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kqb {

inline constexpr std::size_t kSettingsRecordSize = 448;
inline constexpr int32_t kRecordOn = 1;   // a checked box in the record
inline constexpr int32_t kRecordOff = 2;  // an unchecked box in the record

// The record as it lies in the file. Maximum before minimum in the limit pairs, as the file has them.
struct TSettingsRecord {
  float ShiJian = 0;                // 0: warm-up (light) delay, ms
  uint8_t reserved4[4] = {};        // 4: not interpreted; kept from the last loaded file
  double sewen2 = 0, sewen = 0;     // 8, 16: CCT maximum, minimum
  double ciexmax = 0, ciexmin = 0;  // 24, 32
  double cieymax = 0, cieymin = 0;  // 40, 48
  double ldlmax = 0, ldlmin = 0;    // 56, 64: leakage
  double lmmax = 0, lmmin = 0;      // 72, 80: flux
  double ramax = 0, ramin = 0;      // 88, 96
  double r9max = 0, r9min = 0;      // 104, 112
  double gglmax = 0, gglmin = 0;    // 120, 128: 光功率
  int32_t ifsewen = kRecordOff, ifciex = kRecordOff, ifciey = kRecordOff, ifldl = kRecordOff;  // 136..148
  int32_t ifra = kRecordOff, iflm = kRecordOff, ifr9 = kRecordOff, ifggl = kRecordOff;         // 152..164
  int32_t gtlmin = 0;                                                                          // 168: minimum flux, lm
  uint8_t reserved172[4] = {};                                                                 // 172
  double sewenstand = 0, sewenpiancha = 0;                                                     // 176, 184
  double ciexstand = 0, ciexpiancha = 0;                                                       // 192, 200
  double cieystand = 0, cieypiancha = 0;                                                       // 208, 216
  double ldlstand = 0, ldlpiancha = 0;                                                         // 224, 232
  int32_t showmoshi = 1;  // 240: 1 limit mode, otherwise deviation mode
  int32_t ifshowciex = kRecordOff, ifshowciey = kRecordOff, ifshowldl = kRecordOff;  // 244, 248, 252
  double lmstand = 0, lmpiancha = 0;                                                 // 256, 264
  double rastand = 0, rapiancha = 0;                                                 // 272, 280
  double r9stand = 0, r9piancha = 0;                                                 // 288, 296
  int32_t ifshowra = kRecordOff, ifshowlm = kRecordOff, ifshowtc = kRecordOff;       // 304, 308, 312
  int32_t ifshowr9 = kRecordOff, ifshowggl = kRecordOff;                             // 316, 320
  uint8_t reserved324[4] = {};                                                       // 324
  double gglstand = 0, gglpiancha = 0;                                               // 328, 336
  int32_t AutoTime = kRecordOff;                                                     // 344
  int32_t powermin = 0, powermax = 0;                                                // 348, 352: energy window, %
  int32_t Monochrome = kRecordOff;                                                   // 356
  double offsetzhu = 0;                                                              // 360: dominant-wavelength offset
  double offsetlm = 0;                                                               // 368: flux factor
  double offsetx = 0;                                                                // 376
  double offsety = 0;                                                                // 384
  double offsetfeng = 0;                                                             // 392: peak-wavelength offset
  double offdianya = 0;                                                              // 400: voltage 1 offset
  double offdianya1 = 0;                                                             // 408: voltage 2 offset
  double offr9 = 0;                                                                  // 416
  double offra = 0;                                                                  // 424
  double offggl = 0;                                                                 // 432: 光功率 factor
  int32_t guangputype = kRecordOff;  // 440: pixel kind, 1 "1024", 2 otherwise
  uint8_t reserved444[4] = {};       // 444
};

static_assert(std::endian::native == std::endian::little, "the record is stored as it lies in memory");
static_assert(sizeof(TSettingsRecord) == kSettingsRecordSize);
static_assert(offsetof(TSettingsRecord, ShiJian) == 0);
static_assert(offsetof(TSettingsRecord, sewen2) == 8);
static_assert(offsetof(TSettingsRecord, gglmin) == 128);
static_assert(offsetof(TSettingsRecord, ifsewen) == 136);
static_assert(offsetof(TSettingsRecord, ifggl) == 164);
static_assert(offsetof(TSettingsRecord, gtlmin) == 168);
static_assert(offsetof(TSettingsRecord, sewenstand) == 176);
static_assert(offsetof(TSettingsRecord, ldlpiancha) == 232);
static_assert(offsetof(TSettingsRecord, showmoshi) == 240);
static_assert(offsetof(TSettingsRecord, ifshowldl) == 252);
static_assert(offsetof(TSettingsRecord, lmstand) == 256);
static_assert(offsetof(TSettingsRecord, r9piancha) == 296);
static_assert(offsetof(TSettingsRecord, ifshowra) == 304);
static_assert(offsetof(TSettingsRecord, ifshowggl) == 320);
static_assert(offsetof(TSettingsRecord, gglstand) == 328);
static_assert(offsetof(TSettingsRecord, AutoTime) == 344);
static_assert(offsetof(TSettingsRecord, Monochrome) == 356);
static_assert(offsetof(TSettingsRecord, offsetzhu) == 360);
static_assert(offsetof(TSettingsRecord, offsetlm) == 368);
static_assert(offsetof(TSettingsRecord, offggl) == 432);
static_assert(offsetof(TSettingsRecord, guangputype) == 440);
static_assert(offsetof(TSettingsRecord, reserved444) == 444);

// The process buffer used by saving and loading: the reserved bytes are zero until a file is loaded; a later save
// writes back what the last loaded file held there.
extern TSettingsRecord SettingsRecord;

// A flag of the record from a box state and back (checked exactly when the field is 1).
inline int32_t RecordFlag(bool checked) { return checked ? kRecordOn : kRecordOff; }
inline bool RecordChecked(int32_t flag) { return flag == kRecordOn; }

// The 448 bytes of a record.
std::string EncodeSettingsRecord(const TSettingsRecord& r);

enum class SettingsRecordError {
  None,
  Unreadable,  // the file cannot be opened or read
  TooShort,    // fewer than 448 bytes
  Damaged,     // a number that is not finite (NaN or infinity), which no dialog box could have produced
};

// Decodes the first 448 bytes (a longer file is accepted, as the dialog always read only the record). On an error
// out is left as it was.
SettingsRecordError DecodeSettingsRecord(std::string_view bytes, TSettingsRecord& out);

// Reads a "*.set" file into out; on any error out is left as it was, so nothing of a bad file is applied.
SettingsRecordError ReadSettingsRecordFile(const std::filesystem::path& file, TSettingsRecord& out);

// Writes the record all-or-nothing (temporary file, then rename); false when the file could not be written (an
// existing file is then intact).
bool WriteSettingsRecordFile(const std::filesystem::path& file, const TSettingsRecord& r);

// The file name a save dialog's answer becomes: ".set" appended when the name has no extension.
std::filesystem::path WithSetExtension(const std::filesystem::path& file);

// The operator's message for an error, Chinese or English; empty for None.
std::string SettingsRecordErrorText(SettingsRecordError e, bool english);

}  // namespace kqb
