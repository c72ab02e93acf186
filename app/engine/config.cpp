#include "app/engine/config.h"

#include "app/engine/identification.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {

TConfigPara ConfigPara;
TBiaoShi BiaoShi;
TCoordRange CoordRange;
TPositionArrays PositionArrays;

namespace {

// Writer shorthands for the table below.
constexpr unsigned TS = kWriterTestSettings;
constexpr unsigned MW = kWriterMainWindow;
constexpr unsigned TC = kWriterTestConditions;
constexpr unsigned CAL = kWriterCalibration;
constexpr unsigned SE = kWriterSortEditor;
constexpr unsigned GR = kWriterGrading;
constexpr unsigned ID = kWriterIdentification;
constexpr unsigned JOB = kWriterJob;
constexpr unsigned NONE = kWriterNone;

#define CF(f) [](const ConfigTargets& t) -> ConfigFieldRef { return &t.cfg->f; }
#define BS(f) [](const ConfigTargets& t) -> ConfigFieldRef { return &t.biaoshi->f; }
#define CR(f) [](const ConfigTargets& t) -> ConfigFieldRef { return &t.range->f; }

constexpr ConfigFile M = ConfigFile::Main;
constexpr KeyKind I = KeyKind::Int;
constexpr KeyKind F = KeyKind::Float;
constexpr KeyKind B = KeyKind::Bool;
constexpr KeyKind S = KeyKind::String;

// The load order of the station program. [Other] ShiJian is read as a number with a fraction, as the test settings
// write it; [Dian] jifen_max defaults to the test settings' own 8000 ms, so a file without the key still measures.
const ConfigKey kKeys[] = {
    {ConfigFile::Ucore, "leducore", "SetType", I, 0, "", CF(SetTypeUcore), TS | MW, true},
    {ConfigFile::Tormix, "ledtormix", "SetType", I, 0, "", CF(SetTypeTormix), TS | MW, true},
    {ConfigFile::Halvex, "halvex", "SetType", I, 0, "", CF(SetTypeHalvex), TS | MW, true},
    {M, "Dian", "xmin", F, 0, "", CR(xmin), GR, true},
    {M, "Dian", "xmax", F, 1, "", CR(xmax), GR, true},
    {M, "Dian", "ymin", F, 0, "", CR(ymin), GR, true},
    {M, "Dian", "ymax", F, 1, "", CR(ymax), GR, true},
    {M, "Dian", "switch", I, 0, "", CF(switch_), NONE, true},
    {M, "FENXUAN", "Vfmin", F, 3.0, "", CF(Vfmin), SE, true},
    {M, "FENXUAN", "vfmax", F, 3.5, "", CF(vfmax), SE, true},
    {M, "FENXUAN", "vfbin", I, 80, "", CF(vfbin), SE, true},
    {M, "Dian", "ldloffset", F, 0, "", CF(ldloffset), NONE, true},
    {M, "ComPort", "Port2", I, 2, "", CF(Port2), MW, true},
    {M, "ComPort", "Port4", I, 4, "", CF(Port4), TC, true},
    {M, "Other", "ShiJian", F, 180, "", CF(ShiJian), TS, true},
    {M, "Other", "shijian1", I, 50, "", CF(shijian1), TC, true},
    {M, "Other", "shijian2", I, 20, "", CF(shijian2), TC, true},
    {M, "Other", "shijian3", I, 4, "", CF(shijian3), NONE, true},
    {M, "DataBase", "ConStr", S, 0, "", CF(ConStr), NONE, true},
    {M, "Dian", "testdl", F, 20, "", CF(testdl), TC, true},
    {M, "Dian", "fdy", F, 5, "", CF(fdy), TC, true},
    {M, "Dian", "fandysezhi", I, 1, "", CF(fandysezhi), TC, true},
    {M, "Dian", "sewen", F, 2000, "", CF(sewen), TS, true},
    {M, "Dian", "sewen2", F, 2500, "", CF(sewen2), TS, true},
    {M, "Dian", "ciexmin", F, 0.3, "", CF(ciexmin), TS, true},
    {M, "Dian", "ciexmax", F, 0.3005, "", CF(ciexmax), TS, true},
    {M, "Dian", "cieymin", F, 0.3, "", CF(cieymin), TS, true},
    {M, "Dian", "cieymax", F, 0.3005, "", CF(cieymax), TS, true},
    {M, "Dian", "ldlmin", F, 0.1, "", CF(ldlmin), TS, true},
    {M, "Dian", "ldlmax", F, 0.5, "", CF(ldlmax), TS, true},
    {M, "Dian", "ifsewen", I, 1, "", CF(ifsewen), TS, true},
    {M, "Dian", "ifciex", I, 0, "", CF(ifciex), TS, true},
    {M, "Dian", "ifciey", I, 0, "", CF(ifciey), TS, true},
    {M, "Dian", "ifldl", I, 0, "", CF(ifldl), TS, true},
    {M, "Dian", "jifentime", I, 50, "", CF(jifentime), JOB, true},
    {M, "Dian", "guangputype", I, 1, "", CF(guangputype), TS, true},
    {M, "Dian", "offsetzhu", F, 0, "", CF(offsetzhu), TS, true},
    {M, "Dian", "offsetlm", F, 1, "", CF(offsetlm), TS, true},
    {M, "Dian", "offsetx", F, 0, "", CF(offsetx), TS, true},
    {M, "Dian", "offsety", F, 0, "", CF(offsety), TS, true},
    {M, "Dian", "offsetfeng", F, 0, "", CF(offsetfeng), TS, true},
    {M, "Dian", "offdianya", F, 0, "", CF(offdianya), TS, true},
    {M, "Dian", "offdianya1", F, 0, "", CF(offdianya1), TS, true},
    {M, "Dian", "powermin", I, 40, "", CF(powermin), TS, true},
    {M, "Dian", "powermax", I, 60, "", CF(powermax), TS, true},
    {M, "Dian", "gtlmin", I, 5, "", CF(gtlmin), TS, true},
    {M, "Dian", "tempsrc", I, 0, "", CF(tempsrc), TS, true},
    {M, "Dian", "testtype", I, 0, "", CF(testtype), TS, true},
    {M, "Dian", "sewenstand", F, 6000, "", CF(sewenstand), TS, true},
    {M, "Dian", "sewenpiancha", F, 500, "", CF(sewenpiancha), TS, true},
    {M, "Dian", "ciexstand", F, 0.3, "", CF(ciexstand), TS, true},
    {M, "Dian", "ciexpiancha", F, 0.003, "", CF(ciexpiancha), TS, true},
    {M, "Dian", "cieystand", F, 0.3, "", CF(cieystand), TS, true},
    {M, "Dian", "cieypiancha", F, 0.003, "", CF(cieypiancha), TS, true},
    {M, "Dian", "ldlstand", F, 5, "", CF(ldlstand), TS, true},
    {M, "Dian", "ldlpiancha", F, 0.1, "", CF(ldlpiancha), TS, true},
    {M, "Dian", "ifshowciex", I, 1, "", CF(ifshowciex), TS, true},
    {M, "Dian", "ifshowciey", I, 1, "", CF(ifshowciey), TS, true},
    {M, "Dian", "ifshowldl", I, 1, "", CF(ifshowldl), TS, true},
    {M, "Dian", "showmoshi", I, 1, "", CF(showmoshi), TS, true},
    {M, "Dian", "dianyuan", I, 1, "", CF(dianyuan), TC, true},
    {M, "Dian", "xianya", F, 30, "", CF(xianya), TC, true},
    {M, "Dian", "spath", S, 0, "", CF(spath), SE, true},
    {M, "Dian", "zuhe", I, 1, "", CF(zuhe), SE, true},
    {M, "Dian", "offra", F, 0, "", CF(offra), TS, true},
    {M, "Dian", "off_ra", F, 0, "", CF(off_ra), NONE, true},
    {M, "Dian", "off_vf", F, 0, "", CF(off_vf), NONE, true},
    {M, "Dian", "geshi", I, 1, "", CF(geshi), SE, true},
    {M, "Dian", "jifen_max", F, 8000, "", CF(jifen_max), TS, true},
    {M, "Dian", "AVG", I, 2, "", CF(AVG), NONE, true},
    {M, "Dian", "output_boolean", B, 1, "", CF(output_boolean), TC, true},
    {M, "Dian", "lmmax", F, 1000, "", CF(lmmax), TS, true},
    {M, "Dian", "lmmin", F, 1, "", CF(lmmin), TS, true},
    {M, "Dian", "ramax", F, 100, "", CF(ramax), TS, true},
    {M, "Dian", "ramin", F, 1, "", CF(ramin), TS, true},
    {M, "Dian", "lmstand", F, 100, "", CF(lmstand), TS, true},
    {M, "Dian", "lmpiancha", F, 5, "", CF(lmpiancha), TS, true},
    {M, "Dian", "rastand", F, 70, "", CF(rastand), TS, true},
    {M, "Dian", "rapiancha", F, 1, "", CF(rapiancha), TS, true},
    {M, "Dian", "iflm", I, 2, "", CF(iflm), TS, true},
    {M, "Dian", "ifra", I, 1, "", CF(ifra), TS, true},
    {M, "Dian", "ifshowlm", I, 2, "", CF(ifshowlm), TS, true},
    {M, "Dian", "ifshowra", I, 1, "", CF(ifshowra), TS, true},
    {M, "Dian", "powerrate", F, 1, "", CF(powerrate), CAL, true},
    {M, "Dian", "ifshowtc", I, 1, "", CF(ifshowtc), TS, true},
    {M, "Dian", "ifshowr9", I, 2, "", CF(ifshowr9), TS, true},
    {M, "Dian", "ifr9", I, 2, "", CF(ifr9), TS, true},
    {M, "Dian", "r9max", F, 100, "", CF(r9max), TS, true},
    {M, "Dian", "r9min", F, 0, "", CF(r9min), TS, true},
    {M, "Dian", "r9stand", F, 50, "", CF(r9stand), TS, true},
    {M, "Dian", "r9piancha", F, 10, "", CF(r9piancha), TS, true},
    {M, "Dian", "gglmax", F, 100, "", CF(gglmax), TS, true},
    {M, "Dian", "gglmin", F, 0, "", CF(gglmin), TS, true},
    {M, "Dian", "gglstand", F, 50, "", CF(gglstand), TS, true},
    {M, "Dian", "gglpiancha", F, 10, "", CF(gglpiancha), TS, true},
    {M, "Dian", "ifggl", I, 2, "", CF(ifggl), TS, true},
    {M, "Dian", "ifshowggl", I, 2, "", CF(ifshowggl), TS, true},
    {M, "Dian", "offr9", F, 0, "", CF(offr9), TS, true},
    {M, "Dian", "offggl", F, 1, "", CF(offggl), TS, true},
    {M, "Other", "Language", S, 0, "Chinese", CF(Language), MW, true},
    {M, "Dian", "bj1", B, 0, "", CF(bj1), SE, true},
    {M, "Dian", "bj2", B, 0, "", CF(bj2), SE, true},
    {M, "Dian", "bj3", B, 0, "", CF(bj3), SE, true},
    {M, "Dian", "bj4", B, 0, "", CF(bj4), SE, true},
    {M, "Dian", "bj5", B, 0, "", CF(bj5), SE, true},
    {M, "Dian", "bj6", B, 0, "", CF(bj6), SE, true},
    {M, "Dian", "bj7", B, 0, "", CF(bj7), SE, true},
    {M, "Dian", "kldl", F, 1, "", CF(kldl), NONE, true},
    {M, "Dian", "offdianliu", F, 0, "", CF(offdianliu), NONE, true},
    {M, "Testsign", "xinghao", S, 0, "", BS(xinghao), ID, true},
    {M, "Testsign", "changshang", S, 0, "", BS(changshang), ID, true},
    {M, "Testsign", "wendu", S, 0, "", BS(wendu), ID, true},
    {M, "Testsign", "shidu", S, 0, "", BS(shidu), ID, true},
    {M, "Testsign", "renyuan", S, 0, "", BS(renyuan), ID, true},
    {M, "Testsign", "shijian", S, 0, "", BS(shijian), ID, true},
    {M, "Testsign", "jigou", S, 0, "", BS(jigou), ID, true},
    {M, "Testsign", "beizhu", S, 0, "", BS(beizhu), NONE, true},
    {M, "Dian", "zhu", I, 20, "", CF(zhu), TS, true},
    {M, "Dian", "fu", I, 20, "", CF(fu), TS, true},
    {M, "Dian", "gongwei", S, 0, "双", CF(gongwei), NONE, true},
    {M, "Dian", "LEDtype", I, 1, "", CF(ledtype), TS, true},
    {M, "Dian", "tempdb", I, 1, "", CF(tempdb), GR, true},
    {M, "Dian", "testrow", I, 2, "", CF(testrow), TS, true},
    {M, "Dian", "testnum", I, 20, "", CF(testnum), TS, true},
    {M, "Dian", "testrow1", I, 2, "", CF(testrow1), TS, true},
    {M, "Dian", "testnum1", I, 20, "", CF(testnum1), TS, true},
    {M, "Dian", "num1", I, 20, "", CF(num1), TS, true},
    {M, "Dian", "rak", F, 1, "", CF(rak), CAL, true},
    // Written by the test settings as the choice last confirmed; the automatic integration time is off after
    // every load, whatever this key holds.
    {M, "Dian", "autotime", I, 0, "", CF(AutoTime), TS, false},
};

#undef CF
#undef BS
#undef CR

fs::path FilePath(ConfigFile f) { return AppPath() / ConfigFileName(f); }

bool* FoundFlag(TConfigPara& cfg, ConfigFile f) {
  switch (f) {
    case ConfigFile::Ucore: return &cfg.SetTypeUcoreFound;
    case ConfigFile::Tormix: return &cfg.SetTypeTormixFound;
    case ConfigFile::Halvex: return &cfg.SetTypeHalvexFound;
    case ConfigFile::Main: break;
  }
  return nullptr;
}

bool FoundFlagValue(const TConfigPara& cfg, ConfigFile f) { return *FoundFlag(const_cast<TConfigPara&>(cfg), f); }

// Number reads of the profile semantics: the whole text must convert, else the default. Values a field cannot
// hold (an integer beyond 32 bits, a float beyond single range, inf, nan) do not convert either.
std::optional<int> ReadIntValue(const IniFile& ini, std::string_view sec, std::string_view key) {
  auto v = ParseInt(ini.ReadString(sec, key, ""));
  if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<double> ReadFloatValue(const IniFile& ini, std::string_view sec, std::string_view key) {
  auto v = ParseFloat(ini.ReadString(sec, key, ""));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

void ReadKey(const IniFile& ini, const ConfigKey& k, const ConfigTargets& t) {
  ConfigFieldRef ref = k.field(t);
  switch (k.kind) {
    case KeyKind::Int: {
      int v = ReadIntValue(ini, k.section, k.key).value_or(static_cast<int>(k.numDefault));
      if (auto p = std::get_if<int*>(&ref)) **p = v;
      else if (auto p = std::get_if<float*>(&ref)) **p = static_cast<float>(v);
      else if (auto p = std::get_if<double*>(&ref)) **p = v;
      break;
    }
    case KeyKind::Float: {
      auto v = ReadFloatValue(ini, k.section, k.key);
      if (auto p = std::get_if<float*>(&ref)) {
        if (v && std::fabs(*v) > FLT_MAX) v.reset();
        **p = static_cast<float>(v.value_or(k.numDefault));
      } else if (auto p = std::get_if<double*>(&ref)) {
        **p = v.value_or(k.numDefault);
      }
      break;
    }
    case KeyKind::Bool: {
      auto v = ReadIntValue(ini, k.section, k.key);
      if (auto p = std::get_if<bool*>(&ref)) **p = v ? *v != 0 : k.numDefault != 0;
      break;
    }
    case KeyKind::String:
      if (auto p = std::get_if<std::string*>(&ref)) **p = ini.ReadString(k.section, k.key, k.textDefault);
      break;
  }
}

void WriteKey(IniFile& ini, const ConfigKey& k, const ConfigTargets& t) {
  std::visit(
      [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, int>) ini.WriteInteger(k.section, k.key, *p);
        else if constexpr (std::is_same_v<T, float>) ini.WriteFloat(k.section, k.key, *p);
        else if constexpr (std::is_same_v<T, double>) ini.WriteFloat(k.section, k.key, *p);
        else if constexpr (std::is_same_v<T, bool>) ini.WriteBool(k.section, k.key, *p);
        else ini.WriteString(k.section, k.key, *p);
      },
      k.field(t));
}

const ConfigKey* FindKey(const ConfigKeyName& n) {
  for (const ConfigKey& k : kKeys)
    if (SameNameNoCase(k.section, n.section) && SameNameNoCase(k.key, n.key)) return &k;
  return nullptr;
}

void ResizeStation(TStationResults& s, size_t n) {
  for (auto* v : {&s.Retest, &s.BinNo, &s.PhosphorState, &s.SortingState}) v->resize(n, 0);
  for (auto* v : {&s.Tc, &s.x, &s.y, &s.Leakage, &s.Ra, &s.R9, &s.Flux, &s.Efficacy}) v->resize(n, 0.0);
  s.BinName.resize(n);
}

// A position count from a file: a damaged value never sizes the arrays beyond any fixture or below zero.
int ClampCount(int n) { return std::clamp(n, 0, kMaxPositions); }

std::string PositionKey(const char* prefix, int n) { return prefix + std::to_string(n); }

}  // namespace

const char* ConfigFileName(ConfigFile f) {
  switch (f) {
    case ConfigFile::Main: return "KQB7100.ini";
    case ConfigFile::Ucore: return "leducore.ini";
    case ConfigFile::Tormix: return "ledtormix.ini";
    case ConfigFile::Halvex: return "halvex.ini";
  }
  return "KQB7100.ini";
}

std::span<const ConfigKey> ConfigKeys() { return kKeys; }

std::vector<ConfigKeyName> ConfigKeysWrittenBy(unsigned writer) {
  std::vector<ConfigKeyName> out;
  for (const ConfigKey& k : kKeys)
    if ((k.writers & writer) && k.file == ConfigFile::Main) out.push_back({k.section, k.key});
  return out;
}

int LightDelayMs(const TConfigPara& cfg) {
  return static_cast<int>(std::clamp<long long>(RoundHalfEven(double(cfg.ShiJian)), 0, INT32_MAX));
}

int PositionArraySize(const TConfigPara& cfg) { return std::clamp(std::max(cfg.zhu, cfg.fu), 0, kMaxPositions); }

void ResizePositionArrays(TConfigPara& cfg, TPositionArrays& arrays) {
  const size_t n = static_cast<size_t>(PositionArraySize(cfg));
  auto growChannels = [n](std::vector<int>& v) {
    size_t old = v.size();
    v.resize(n);
    for (size_t i = old; i < n; ++i) v[i] = static_cast<int>(i + 1);
  };
  growChannels(cfg.RelayPlus);
  growChannels(cfg.RelayMinus);
  cfg.FluxFactor.resize(n, 1.0);
  cfg.XYAddition.resize(n, {0.0, 0.0});
  cfg.MainTested.resize(n, 0);
  cfg.DeputyTested.resize(n, 0);
  ResizeStation(arrays.Main, n);
  ResizeStation(arrays.Deputy, n);
}

int LoadConfig(TConfigPara& cfg) { return LoadConfig(cfg, BiaoShi, CoordRange, PositionArrays); }

int LoadConfig(TConfigPara& cfg, TBiaoShi& biaoshi, TCoordRange& range, TPositionArrays& arrays) {
  const ConfigTargets t{&cfg, &biaoshi, &range};
  // One reader per file, freed on every path.
  const IniFile main(FilePath(ConfigFile::Main));
  const IniFile ucore(FilePath(ConfigFile::Ucore));
  const IniFile tormix(FilePath(ConfigFile::Tormix));
  const IniFile halvex(FilePath(ConfigFile::Halvex));
  auto reader = [&](ConfigFile f) -> const IniFile& {
    switch (f) {
      case ConfigFile::Ucore: return ucore;
      case ConfigFile::Tormix: return tormix;
      case ConfigFile::Halvex: return halvex;
      case ConfigFile::Main: break;
    }
    return main;
  };

  cfg.Monochrome = 0;
  cfg.AutoTime = 0;
  for (const ConfigKey& k : kKeys) {
    if (!k.loaded) continue;
    const IniFile& ini = reader(k.file);
    ReadKey(ini, k, t);
    if (bool* found = FoundFlag(cfg, k.file)) *found = ini.ValueExists(k.section, k.key);
  }
  // The note is stored on one line with its breaks escaped; the record holds it as typed.
  biaoshi.beizhu = DecodeIdentificationNote(biaoshi.beizhu);
  cfg.zhu = ClampCount(cfg.zhu);
  cfg.fu = ClampCount(cfg.fu);
  ResizePositionArrays(cfg, arrays);
  return 0;
}

bool WriteConfigKeys(const TConfigPara& cfg, std::span<const ConfigKeyName> keys) {
  return WriteConfigKeys(cfg, BiaoShi, CoordRange, keys);
}

std::vector<ConfigKeyName> ConfigKeysThatDiffer(const TConfigPara& before, const TConfigPara& after,
                                                std::span<const ConfigKeyName> keys) {
  const ConfigTargets a{const_cast<TConfigPara*>(&before), &BiaoShi, &CoordRange};
  const ConfigTargets b{const_cast<TConfigPara*>(&after), &BiaoShi, &CoordRange};
  // Two scratch files that are never saved: each value is compared as the writer would put it in the file.
  IniFile ta{std::filesystem::path(), IniFile::Mode::Deferred}, tb{std::filesystem::path(), IniFile::Mode::Deferred};
  std::vector<ConfigKeyName> out;
  for (const ConfigKeyName& n : keys) {
    const ConfigKey* k = FindKey(n);
    if (!k) throw std::invalid_argument("unknown settings key [" + std::string(n.section) + "] " + std::string(n.key));
    WriteKey(ta, *k, a);
    WriteKey(tb, *k, b);
    if (ta.ReadString(k->section, k->key, "") != tb.ReadString(k->section, k->key, "")) out.push_back(n);
  }
  return out;
}

bool WriteConfigKeys(const TConfigPara& cfg, std::initializer_list<ConfigKeyName> keys) {
  return WriteConfigKeys(cfg, BiaoShi, CoordRange, std::span<const ConfigKeyName>(keys.begin(), keys.size()));
}

bool WriteConfigKeys(const TConfigPara& cfg, const TBiaoShi& biaoshi, const TCoordRange& range,
                     std::span<const ConfigKeyName> keys) {
  std::vector<const ConfigKey*> rows;
  for (const ConfigKeyName& n : keys) {
    const ConfigKey* k = FindKey(n);
    if (!k) throw std::invalid_argument("unknown settings key [" + std::string(n.section) + "] " + std::string(n.key));
    rows.push_back(k);
  }
  // The writers only read through the targets.
  const ConfigTargets t{const_cast<TConfigPara*>(&cfg), const_cast<TBiaoShi*>(&biaoshi),
                        const_cast<TCoordRange*>(&range)};
  bool ok = true;
  for (ConfigFile f : {ConfigFile::Main, ConfigFile::Ucore, ConfigFile::Tormix, ConfigFile::Halvex}) {
    std::vector<const ConfigKey*> mine;
    for (const ConfigKey* k : rows)
      if (k->file == f && (f == ConfigFile::Main || FoundFlagValue(cfg, f))) mine.push_back(k);
    if (mine.empty()) continue;
    IniFile ini(FilePath(f), IniFile::Mode::Deferred);
    for (const ConfigKey* k : mine) WriteKey(ini, *k, t);
    ok = ini.UpdateFile() && ok;
  }
  return ok;
}

bool WriteDriverSetTypes(const TConfigPara& cfg, bool monochrome) {
  struct Driver {
    ConfigFile file;
    const char* section;
    int value;
    bool found;
  };
  const Driver drivers[] = {
      {ConfigFile::Ucore, "leducore", cfg.SetTypeUcore, cfg.SetTypeUcoreFound},
      {ConfigFile::Tormix, "ledtormix", cfg.SetTypeTormix, cfg.SetTypeTormixFound},
      {ConfigFile::Halvex, "halvex", cfg.SetTypeHalvex, cfg.SetTypeHalvexFound},
  };
  bool ok = true;
  for (const Driver& d : drivers) {
    IniFile ini(FilePath(d.file), IniFile::Mode::Deferred);
    if (monochrome) {
      ini.WriteInteger(d.section, "SetType", 0);
    } else if (d.found) {
      ini.WriteInteger(d.section, "SetType", d.value);
    } else if (ini.ValueExists(d.section, "SetType")) {
      ini.DeleteKey(d.section, "SetType");
    } else {
      continue;
    }
    ok = ini.UpdateFile() && ok;
  }
  return ok;
}

const char* StationSection(int station) { return station == 2 ? "副" : "主"; }

void ReadJobSettings(TConfigPara& cfg, TPositionArrays& arrays) {
  const IniFile ini(FilePath(ConfigFile::Main));
  cfg.zhu = ClampCount(ReadIntValue(ini, "dian", "zhu").value_or(20));
  cfg.fu = ClampCount(ReadIntValue(ini, "dian", "fu").value_or(20));
  // A one-station layout has no deputy positions for as long as the program runs, whatever the file says.
  if (cfg.gongwei == "单") cfg.fu = 0;
  cfg.AVG = ReadIntValue(ini, "Dian", "AVG").value_or(2);
  cfg.kldl = ReadFloatValue(ini, "Dian", "kldl").value_or(1.0);
  ResizePositionArrays(cfg, arrays);

  const int station = cfg.Station == 2 ? 2 : 1;
  const char* sec = StationSection(station);
  const int count = std::min(station == 2 ? cfg.fu : cfg.zhu, PositionArraySize(cfg));
  for (int n = 1; n <= count; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    cfg.RelayPlus[i] = ReadIntValue(ini, sec, PositionKey("D", n)).value_or(n);
    cfg.RelayMinus[i] = ReadIntValue(ini, sec, PositionKey("D_", n)).value_or(n);
    cfg.FluxFactor[i] = ReadFloatValue(ini, sec, PositionKey("k", n)).value_or(1.0);
    cfg.XYAddition[i][0] = ReadFloatValue(ini, sec, PositionKey("addx", n)).value_or(0.0);
    cfg.XYAddition[i][1] = ReadFloatValue(ini, sec, PositionKey("addy", n)).value_or(0.0);
  }
}

}  // namespace kqb
