// The configuration record of the station program, its main settings file "KQB7100.ini" and the SetType keys of
// the driver settings files, plus the per-position arrays that follow the station's position counts.
//
// One key table (ConfigKeys()) drives LoadConfig and every writer, so what is read and what is written cannot
// drift apart. Strings are UTF-8 in memory; the files are GBK on disk (the ini layer converts).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kqb {

// The chromaticity window shared by the zoom view and the grading view. LoadConfig fills the four bounds; the
// views set their own steps per pixel every time they draw.
struct TCoordRange {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  float GradeStepX = 0, GradeStepY = 0;  // grading view: (max - min) / 480
  float ZoomStepX = 0, ZoomStepY = 0;    // zoom view: (max - min) / 320
};

// Product identification printed in the test report ([Testsign]).
struct TBiaoShi {
  std::string xinghao;     // model
  std::string changshang;  // manufacturer
  std::string wendu;       // temperature
  std::string shidu;       // humidity
  std::string renyuan;     // tester
  std::string shijian;     // time
  std::string jigou;       // organisation
  std::string beizhu;      // remark
};

// Every setting of the main program plus the run-time state several parts share. Fields with a key in the settings
// file bear the key's name (see ConfigKeys() for section and default). Flags are integers where 1 means on and any
// other value off.
struct TConfigPara {
  std::string ConStr;    // [DataBase] ConStr; kept, no connection uses it
  int Station = 0;       // current station: 1 main (主), 2 deputy (副); not stored
  int Port2 = 0;         // spectrometer type 1..13 (1..8 serial spectrometer on COM1..COM8, 9 OmniDriver-based,
                         // 10 SX-A, 11 SX-B, 12 QUARNEL, 13 KQB-T4)
  int TesterPort = 0;    // COM number of the tester board found by the port search; not stored
  int Port4 = 0;         // COM number of the programmable power supply
  int RelayPort = 0;     // COM number of the relay board found by the port search; not stored
  double ldloffset = 0;  // leakage := leakage * kldl + ldloffset
  float ShiJian = 0;     // light delay before a position is measured, ms
  int shijian1 = 0, shijian2 = 0, shijian3 = 0;  // tester-board delays, ms: lighting part, reverse, forward voltage
  int jifentime = 0;                             // integration time, ms
  double sewen2 = 0, sewen = 0;                  // CCT maximum, minimum (limit mode)
  double ciexmax = 0, ciexmin = 0;
  double cieymax = 0, cieymin = 0;
  double ldlmax = 0, ldlmin = 0;  // leakage
  double lmmax = 0, lmmin = 0;    // luminous flux
  double ramax = 0, ramin = 0;
  double r9max = 0, r9min = 0;
  double gglmax = 0, gglmin = 0;            // the 光功率 item ("Efficiency")
  double sewenstand = 0, sewenpiancha = 0;  // standard and deviation (deviation mode)
  double ciexstand = 0, ciexpiancha = 0;
  double cieystand = 0, cieypiancha = 0;
  double ldlstand = 0, ldlpiancha = 0;
  double lmstand = 0, lmpiancha = 0;
  double rastand = 0, rapiancha = 0;
  double r9stand = 0, r9piancha = 0;
  double gglstand = 0, gglpiancha = 0;
  int tempsrc = 0;            // index of the chosen SDCM reference; range-check before indexing the SDCM table
  double offdianliu = 0;      // offset added to the forward voltage read from the IT62xx supply
  double StdX = 0, StdY = 0;  // standard lamp x, y of the colour calibration; not stored
  int showmoshi = 0;          // judgement mode: 1 limit, 2 deviation
  int ifsewen = 0, ifciex = 0, ifciey = 0, ifldl = 0, iflm = 0, ifra = 0, ifr9 = 0, ifggl = 0;  // judge flags
  int ifshowtc = 0, ifshowciex = 0, ifshowciey = 0, ifshowldl = 0;                              // show flags
  int gtlmin = 0;  // minimum flux, lm; lower counts as no light
  int tempdb = 0;  // XY bin corners: 1 four, otherwise six
  int ifshowlm = 0, ifshowra = 0, ifshowr9 = 0, ifshowggl = 0;
  int RunSequence = 0;                   // measurement counter within the current run; not stored
  int RunNumber = 0;                     // serial number of the current run; not stored
  int AutoTime = 0;                      // 1: automatic integration time; set by the test settings, 0 after every load
  int powermin = 0, powermax = 0;        // energy window of the automatic integration time, % of full scale
  int testrow = 0, testnum = 0;          // main fixture rows, columns
  int testrow1 = 0, testnum1 = 0;        // deputy fixture rows, columns
  double jifen_max = 0;                  // upper bound of every acquisition's integration time, ms
  double offsetzhu = 0;                  // dominant-wavelength offset, nm (added)
  double offsetlm = 0;                   // flux factor (multiplied)
  double offsetx = 0, offsety = 0;       // chromaticity additions given to the driver
  double AddX = 0, AddY = 0;             // additions of the current measurement; not stored
  double offsetfeng = 0;                 // peak-wavelength offset, nm (added)
  double offdianya = 0, offdianya1 = 0;  // forward-voltage offsets of station 1 and 2 (external supplies)
  float testdl = 0;                      // test current, mA
  float fdy = 0;                         // reverse voltage, V
  float offra = 0, off_ra = 0;           // the two Ra offsets (added after the Ra factor)
  float off_vf = 0;                      // forward-voltage offset of both stations (external supplies)
  int fandysezhi = 0;                    // tester board's own supply: 1 = 5 V, 2 = 24 V
  double offr9 = 0;                      // R9 offset (added)
  double offggl = 0;                     // factor of the 光功率 item (multiplied)
  bool output_boolean = false;           // switch the external supply's output off after a run
  double powerrate = 0;                  // optical-power factor
  int dianyuan = 0;                      // supply: 1 tester board, 2 88xx, 3 IT62xx, 4 IT68xx
  double xianya = 0;                     // voltage limit, V
  int testtype = 0;                      // item index of the chosen test type; -1 none
  double kldl = 0;                       // leakage factor
  std::vector<int> RelayPlus;            // current station: relay plus channel per position (D<n>)
  std::vector<int> RelayMinus;           // current station: relay minus channel per position (D_<n>)
  std::vector<double> FluxFactor;        // current station: flux factor per position (k<n>)
  std::vector<std::array<double, 2>> XYAddition;  // current station: x, y addition per position (addx<n>, addy<n>)
  int LmCalStation = 0;                           // station of the per-position flux-factor job; not stored
  double LmCalStandard = 0;                       // standard flux of that job; not stored
  int LmCalPosition = 0;                          // position of that job; not stored
  double Vfmin = 0, vfmax = 0;                    // forward-voltage window
  int vfbin = 0;                                  // bin number given outside the window
  int switch_ = 0;          // [Dian] switch: swaps which window "ASW"/"BSW" act on ("switch" is a C++ keyword)
  int zhu = 0, fu = 0;      // position counts of the main and the deputy station
  int LastBinNo = 0;        // not stored
  std::string LastBinName;  // not stored
  double LastEfficacy = 0;  // lm/W; not stored
  int num1 = 0;             // channel raise of station 2 (20 single cable, 0 double cable)
  int geshi = 0;            // sorting export format: 1 zst, 2 Excel
  int DeviceNumber = 0;     // spectrometer device number; not stored
  int guangputype = 0;      // pixel kind: 1 "1024", 2 otherwise
  std::string gongwei;      // station layout: "单" one, "双" two
  int ledtype = 0;          // 1 visible, 2 infrared, 3 ultraviolet
  int Monochrome = 0;       // 1: monochromatic-light test; 0 after every load
  int SetTypeUcore = 0, SetTypeTormix = 0, SetTypeHalvex = 0;  // SetType of the driver files as read at load
  std::string spath;                                           // file of the last sorting-parameter export or import
  int zuhe = 0;  // bin decision: 2 combined bin codes, otherwise the sorting rule table
  bool bj1 = false, bj2 = false, bj3 = false, bj4 = false, bj5 = false, bj6 = false, bj7 = false;
  // rule-table criteria: Tc, λd, flux, λp, Vf, XY, Ra
  double rak = 0;                             // Ra factor (multiplied)
  std::string Language;                       // "Chinese" or "English"
  int AVG = 0;                                // averaging count
  std::vector<int> MainTested, DeputyTested;  // per position: 1 once reached in a run

  // Whether each driver SetType key existed at the last load. A key that was missing is never written back as
  // the 0 it read as (the drivers treat a missing key as 1).
  bool SetTypeUcoreFound = false, SetTypeTormixFound = false, SetTypeHalvexFound = false;
};

// Results of one station, indexed by position - 1.
struct TStationResults {
  std::vector<int> Retest;  // 1 failed, not measured or never passed; 0 passed
  // Judged values: the value in limit mode, the difference from the standard in deviation mode.
  std::vector<double> Tc, x, y, Leakage, Ra, R9, Flux;
  std::vector<double> Efficacy;
  std::vector<int> BinNo;  // bin of the last result at the position
  std::vector<std::string> BinName;
  std::vector<int> PhosphorState;  // phosphor-supplement map: 0 untested, 1 low, 2 good, 3 high, 4 failed
  std::vector<int> SortingState;   // sorting map: 0 not sorted, 1 reject, 2 pass
};

// The per-position result arrays of both stations. The per-position bins (BinNo, BinName) and the two map states
// (PhosphorState, SortingState) live here too, so one routine sizes every array. The current station's lighting
// data and the tested flags are fields of TConfigPara; ResizePositionArrays sizes both groups together, and every
// load (LoadConfig, ReadJobSettings) calls it, so the arrays always follow max(zhu, fu).
struct TPositionArrays {
  TStationResults Main, Deputy;
  TStationResults& Station(int station) { return station == 2 ? Deputy : Main; }
  const TStationResults& Station(int station) const { return station == 2 ? Deputy : Main; }
};

// Largest position count: the loaders clamp [Dian] zhu and fu to 0..kMaxPositions, so a damaged file cannot size
// the arrays beyond any fixture, and the arrays always hold max(zhu, fu) entries.
inline constexpr int kMaxPositions = 1000;

// The process-wide instances.
extern TConfigPara ConfigPara;
extern TBiaoShi BiaoShi;
extern TCoordRange CoordRange;
extern TPositionArrays PositionArrays;

// The size of every per-position array: max(zhu, fu), within 0..kMaxPositions.
int PositionArraySize(const TConfigPara& cfg);

// The light (warm-up) delay, [Other] ShiJian, in whole ms: halves to even, held to 0 .. INT32_MAX (a damaged
// settings file may hold any single; a negative delay is no delay).
int LightDelayMs(const TConfigPara& cfg);

// Sizes every per-position array (the record's lighting data and tested flags, both stations' results) to
// PositionArraySize(cfg). Entries that stay keep their values; new lighting entries take the settings file's
// defaults (channel = position, flux factor 1, additions 0), other new entries are 0 or empty.
void ResizePositionArrays(TConfigPara& cfg, TPositionArrays& arrays);

// Fills the record from "KQB7100.ini" and the driver SetType keys in AppPath(), fills BiaoShi and CoordRange, then
// resizes the per-position arrays to the counts just read. Missing files, sections, keys and unconvertible values
// give the defaults; never fails on file contents. Returns 0.
int LoadConfig(TConfigPara& cfg);
int LoadConfig(TConfigPara& cfg, TBiaoShi& biaoshi, TCoordRange& range, TPositionArrays& arrays);

// ---- The key table -------------------------------------------------------------------------------------------

enum class ConfigFile { Main, Ucore, Tormix, Halvex };
// File name of a settings file in AppPath(): "KQB7100.ini", "leducore.ini", "ledtormix.ini", "halvex.ini".
const char* ConfigFileName(ConfigFile f);

// How a key's text is read: Int accepts a whole decimal number, Float a decimal number with ".", Bool an integer
// (not 0 = true), String any text. Anything else gives the default.
enum class KeyKind { Int, Float, Bool, String };

// Who writes a key (bit mask).
enum ConfigWriter : unsigned {
  kWriterNone = 0,
  kWriterTestSettings = 1u << 0,    // test-settings dialog
  kWriterMainWindow = 1u << 1,      // main window (spectrometer type, language)
  kWriterTestConditions = 1u << 2,  // test-conditions dialog (supply, current, timings)
  kWriterCalibration = 1u << 3,     // calibration dialogs
  kWriterSortEditor = 1u << 4,      // sorting-parameter editor
  kWriterGrading = 1u << 5,         // automatic grading dialog
  kWriterIdentification = 1u << 6,  // product-identification dialog
  kWriterJob = 1u << 7,             // measurement jobs (integration time found)
};

struct ConfigTargets {
  TConfigPara* cfg;
  TBiaoShi* biaoshi;
  TCoordRange* range;
};
using ConfigFieldRef = std::variant<int*, float*, double*, bool*, std::string*>;

struct ConfigKey {
  ConfigFile file;
  const char* section;
  const char* key;  // as written by the writers (names match without regard to case)
  KeyKind kind;
  double numDefault;        // Int, Float, Bool (0/1)
  const char* textDefault;  // String
  ConfigFieldRef (*field)(const ConfigTargets&);
  unsigned writers;  // ConfigWriter bits
  bool loaded;       // read by LoadConfig ([Dian] autotime is written only)
};

// Every key of the main settings file that the record holds, and the three driver SetType keys, in load order.
std::span<const ConfigKey> ConfigKeys();

struct ConfigKeyName {
  std::string_view section;
  std::string_view key;
};

// The keys of "KQB7100.ini" a writer owns, in table order. The driver SetType keys go through WriteDriverSetTypes.
std::vector<ConfigKeyName> ConfigKeysWrittenBy(unsigned writer);

// Writes the named keys from the record (and BiaoShi / CoordRange) into their files in AppPath(), each file replaced
// at once; other sections, keys and comments stay as they are. A driver SetType key is written only where it
// existed at the last load. An unknown key name throws std::invalid_argument before anything is written. Returns
// false when a file could not be written (that file is then unchanged).
bool WriteConfigKeys(const TConfigPara& cfg, std::span<const ConfigKeyName> keys);
// The keys among keys whose text as written would differ between the two records (BiaoShi and CoordRange are the
// same for both): a dialog writes only these, so an OK that changed nothing leaves the file byte for byte.
std::vector<ConfigKeyName> ConfigKeysThatDiffer(const TConfigPara& before, const TConfigPara& after,
                                                std::span<const ConfigKeyName> keys);
bool WriteConfigKeys(const TConfigPara& cfg, std::initializer_list<ConfigKeyName> keys);
bool WriteConfigKeys(const TConfigPara& cfg, const TBiaoShi& biaoshi, const TCoordRange& range,
                     std::span<const ConfigKeyName> keys);

// Writes the three driver SetType keys. monochrome: 0 into all three files (set on purpose). Otherwise the values
// read at the last load, each only where the key existed then; a key that was missing then and has been added
// since (by a monochrome write) is removed again, so the driver falls back to its own default.
bool WriteDriverSetTypes(const TConfigPara& cfg, bool monochrome);

// ---- Per-position sections [主] / [副] ---------------------------------------------------------------------

// "主" for station 1, "副" for station 2.
const char* StationSection(int station);

// Job prologue: re-reads [Dian] zhu, fu, AVG and kldl, resizes the per-position arrays, then reads the current
// station's lighting data D<n>, D_<n>, k<n>, addx<n>, addy<n> (defaults n, n, 1, 0, 0) for n = 1 .. its count
// (never beyond the arrays).
void ReadJobSettings(TConfigPara& cfg, TPositionArrays& arrays);

}  // namespace kqb
