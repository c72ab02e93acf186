#include "app/engine/acquisition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/engine/log.h"
#include "platform/exception_text.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {

ResultRecord LastAcquisition;

namespace {

int RoundedMax(const TConfigPara& cfg) { return static_cast<int>(RoundHalfEven(cfg.jifen_max)); }

}  // namespace

void AddEmissionOffsets(TConfigPara& cfg) {
  IniFile ini(ResolveNoCase(AppPath() / "ledt4.ini"));
  cfg.AddX += ini.ReadFloat("offset", "xpara", 0.0);
  cfg.AddY += ini.ReadFloat("offset", "ypara", 0.0);
}

int LeducoreMicroseconds(int ms) { return static_cast<int>(std::clamp<long long>(ms * 1000LL, INT32_MIN, INT32_MAX)); }

bool HasOwnChromaticity(const ResultRecord& r) {
  return r[rr::kDominant] != 0 || r[rr::kPurity] != 0 || r[rr::kCct] != 0;
}

void ClearRepeatedChromaticity(ResultRecord& r) { r[rr::kX] = r[rr::kY] = r[rr::kU] = r[rr::kV] = 0; }

int WindowCodeOfLedType(int ledtype) {
  switch (ledtype) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
  }
}

void ConvertEmissionRecord(const EmissionRecord& e, ResultRecord& r) {
  r = ResultRecord{};
  r[rr::kPeak] = e[8];
  r[rr::kHalfWidth] = e[9];
  r[rr::kX] = e[0];
  r[rr::kY] = e[1];
  r[rr::kU] = e[2];
  r[rr::kV] = e[3];
  r[rr::kDominant] = e[6];
  r[rr::kPurity] = e[7];
  r[rr::kCct] = e[4];
  r[rr::kRa] = e[11];
  r[rr::kInteTime] = 0;
  r[rr::kSaturation] = double(e[30]) / 65535.0;
  for (int i = 0; i < rr::kSpectrumCount; ++i) r[rr::kSpectrum + i] = e[EmissionRecord::kSpectrum + 10 * i];
  r[rr::kFlux] = e[31];
  r[rr::kIntensity] = double(e[32]) * 1000.0;
  for (int i = 0; i < 15; ++i) r[rr::kR1 + i] = e[15 + i];
}

double SpectrumSum(const ResultRecord& r) {
  double s = 0;
  for (int i = 0; i < rr::kSpectrumCount; ++i) s += r[rr::kSpectrum + i];
  return s;
}

double PowerCalibrationRate(const TConfigPara& cfg, double standardMw) {
  const double s = SpectrumSum(LastAcquisition);
  const double t = cfg.jifentime;
  if (t <= 0 || s <= 0) return 0;
  return standardMw / (s / t);
}

double ReadPowerRate(const std::filesystem::path& mainIni) {
  return IniFile(mainIni).ReadFloat("dian", "powerrate", 1.0);
}

double OpticalPowerFromSpectrum(TConfigPara& cfg) {
  return OpticalPowerFromSpectrum(cfg, ReadPowerRate(ResolveNoCase(AppPath() / ConfigFileName(ConfigFile::Main))));
}

double OpticalPowerFromSpectrum(TConfigPara& cfg, double powerrate) {
  cfg.powerrate = powerrate;
  const double s = SpectrumSum(LastAcquisition);
  const double t = cfg.jifentime;
  if (t <= 0 || s <= 0) return 0;
  return s * cfg.powerrate / t;
}

int SxaDeviceNumber() {
  const auto bytes = ReadFileBytes(ResolveNoCase(AppPath() / "Sensitive.txt"));
  if (!bytes) throw std::runtime_error("\"Sensitive.txt\" cannot be read");
  std::istringstream in(*bytes);
  std::string line;
  for (int n = 1; n <= 7; ++n)
    if (!std::getline(in, line)) throw std::runtime_error("\"Sensitive.txt\" has no line 7");
  const auto v = ParseInt(Trim(line));
  if (!v) throw std::runtime_error("line 7 of \"Sensitive.txt\" is not a device number");
  return static_cast<int>(*v);
}

int Acquisition::LitOnce(TConfigPara& cfg, double* buf, bool& skipCopy) {
  skipCopy = false;
  const int type = cfg.Port2;
  const int t = cfg.jifentime;
  const int w = WindowCodeOfLedType(cfg.ledtype);
  const int fm = cfg.guangputype == 1 ? 1 : 2;
  // A window code the drivers do not know measures nothing; a stale buffer is never reported as a measurement.
  if (w == 0) {
    skipCopy = true;
    return kAcquireDeviceFailed;
  }
  ++litCalls_;
  int32_t rc = kDeviceNotAvailable;
  switch (PathOfType(type)) {
    case AcquisitionPath::HalvexSerial:
      if (calls_.SetInteTime(type, t) != 0) {
        skipCopy = true;
        return kAcquireDeviceFailed;
      }
      rc = calls_.ColorTest(type, buf, cfg.AddX, cfg.AddY, w, fm);
      break;
    case AcquisitionPath::Leducore:
      rc = calls_.ucoreColorTest(cfg.DeviceNumber, LeducoreMicroseconds(t), buf, cfg.AddX, cfg.AddY, w);
      break;
    case AcquisitionPath::HalvexUsb: rc = calls_.usbColorTest(SxaDeviceNumber(), t, buf, cfg.AddX, cfg.AddY, w); break;
    case AcquisitionPath::Ledtormix: rc = calls_.tormixColorTest(t, buf, cfg.AddX, cfg.AddY, w); break;
    case AcquisitionPath::Ledquarnel: rc = calls_.quarnelColorTest(1, t, buf, cfg.AddX, cfg.AddY, w); break;
    case AcquisitionPath::Emission: {
      emission_ = EmissionRecord{};
      rc = calls_.RQ_Emission_GetData(static_cast<float>(t), 2, 5, static_cast<float>(cfg.AddX),
                                      static_cast<float>(cfg.AddY), emission_.data());
      ResultRecord converted;
      ConvertEmissionRecord(emission_, converted);
      std::memcpy(buf, converted.data(), sizeof converted);
      break;
    }
    case AcquisitionPath::None: skipCopy = true; return kAcquireDeviceFailed;
  }
  return rc == 0 ? kAcquireOk : kAcquireDeviceFailed;
}

int Acquisition::AcquireSpectrum(TConfigPara& cfg, int lit) {
  try {
    const int type = cfg.Port2;
    const AcquisitionPath path = PathOfType(type);
    // 1. Clamp the integration time.
    if ((path == AcquisitionPath::HalvexSerial || path == AcquisitionPath::Ledtormix ||
         path == AcquisitionPath::Ledquarnel) &&
        cfg.jifentime < 1)
      cfg.jifentime = 1;
    if (cfg.jifentime > cfg.jifen_max) cfg.jifentime = RoundedMax(cfg);

    // 2. Dark.
    if (lit == 0) {
      const int t = cfg.jifentime;
      // A dark spectrum the driver could not store would make every later measurement subtract a stale one, so
      // a reported failure is a failure here too. The leducore result carries no meaning and is not used.
      int rc = 0;
      switch (path) {
        case AcquisitionPath::HalvexSerial: rc = calls_.GetBack(type, t, cfg.guangputype == 1 ? 1 : 2); break;
        case AcquisitionPath::Leducore: calls_.ucoreGetBack(1, LeducoreMicroseconds(t)); break;
        case AcquisitionPath::HalvexUsb: break;
        case AcquisitionPath::Ledtormix: rc = calls_.tormixGetBack(t); break;
        case AcquisitionPath::Ledquarnel: rc = calls_.quarnelGetBack(1, t); break;
        case AcquisitionPath::Emission: rc = calls_.RQ_Emission_DarkStorage(static_cast<float>(t), 2, 5); break;
        case AcquisitionPath::None: break;
      }
      return rc == 0 ? kAcquireOk : kAcquireDeviceFailed;
    }

    double* buf = buffer_.data();
    std::fill(buffer_.begin(), buffer_.end(), 0.0);
    bool skipCopy = false;

    // 4. Automatic integration time.
    if (cfg.AutoTime != 0) {
      if (LitOnce(cfg, buf, skipCopy) != kAcquireOk) return kAcquireDeviceFailed;
      double r = buf[rr::kSaturation];
      const double low = cfg.powermin / 100.0, high = cfg.powermax / 100.0;
      const double middle = ((cfg.powermax - cfg.powermin) / 2.0 + cfg.powermin) / 100.0;
      int pass = 0;
      for (;;) {
        if (r >= low && r <= high) break;
        if (r < 0.01) break;
        r = std::clamp(r, 0.2, 0.8);
        ++pass;
        long long t = RoundHalfEven(cfg.jifentime * (middle / r));
        if (path != AcquisitionPath::Leducore && t < 1) t = 1;
        if (t > cfg.jifen_max) t = RoundedMax(cfg);
        cfg.jifentime = static_cast<int>(t);
        if (LitOnce(cfg, buf, skipCopy) != kAcquireOk) return kAcquireDeviceFailed;
        r = buf[rr::kSaturation];
        if (r == 0) r = 0.1;
        if (pass > 10) break;
      }
    }

    // 5. The measurement that counts.
    const int rc = LitOnce(cfg, buf, skipCopy);
    if (skipCopy) return kAcquireDeviceFailed;
    // 6. The flux figure of every type but the SX-B and the emission spectrometer is the intensity value.
    if (path != AcquisitionPath::Ledtormix && path != AcquisitionPath::Emission) buf[rr::kFlux] = buf[rr::kIntensity];
    std::memcpy(LastAcquisition.data(), buf, sizeof(ResultRecord));
    return rc == kAcquireOk ? kAcquireOk : kAcquireDeviceFailed;
  } catch (...) {
    WriteLog("spectrum acquisition (spectrometer type " + std::to_string(cfg.Port2) + ", lit " + std::to_string(lit) +
                 ") failed: " + CurrentExceptionText(),
             kLogSystem);
    return kAcquireRaised;
  }
}

int Acquisition::MeasurePosition(TConfigPara& cfg, int p, bool leakageBox, TTestMsg& msg) {
  spectrumFailed_ = false;
  try {
    const std::size_t i = static_cast<std::size_t>(p - 1);
    if (p < 1 || i >= cfg.XYAddition.size() || i >= cfg.FluxFactor.size()) return 0;
    // 1. Light delay.
    Clk().SleepMs(LightDelayMs(cfg) + (leakageBox ? 50 : 0));
    // 2., 3. Chromaticity additions of the position.
    cfg.AddX = cfg.offsetx + cfg.XYAddition[i][0];
    cfg.AddY = cfg.offsety + cfg.XYAddition[i][1];
    if (PathOfType(cfg.Port2) == AcquisitionPath::Emission) AddEmissionOffsets(cfg);
    // 4. Acquisition; the QUARNEL measures twice and keeps the second.
    const int rounds = PathOfType(cfg.Port2) == AcquisitionPath::Ledquarnel ? 2 : 1;
    for (int k = 0; k < rounds; ++k) {
      if (AcquireSpectrum(cfg, 1) != kAcquireOk) {
        spectrumFailed_ = true;
        host_.ShowStatus(texts_.TextSpectrumReadFailed);
        return 0;
      }
    }
    // 5. The integration time found, written when it differs from the one written for the position before (a
    // rewrite of the same value would leave the file as it is, at the cost of reading and replacing it).
    if (writtenTime_ != static_cast<double>(cfg.jifentime) && WriteConfigKeys(cfg, {{"Dian", "jifentime"}}))
      writtenTime_ = static_cast<double>(cfg.jifentime);
    host_.ShowIntegrationTime(cfg.jifentime);
    // 6. Corrections.
    ResultRecord& r = msg.result;
    r = LastAcquisition;
    r[rr::kDominant] += cfg.offsetzhu;
    r[rr::kPeak] += cfg.offsetfeng;
    r[rr::kRa] = r[rr::kRa] * cfg.rak + double(cfg.offra) + double(cfg.off_ra);
    r.R(9) += cfg.offr9;
    r[rr::kFlux] = r[rr::kFlux] * cfg.FluxFactor[i] * cfg.offsetlm;
    return 1;
  } catch (...) {
    // The position fails (no result of its own); the log says why.
    WriteLog("position " + std::to_string(p) + ": the measurement failed: " + CurrentExceptionText(), kLogSystem);
    return 0;
  }
}

double Acquisition::MeasureForCalibration(TConfigPara& cfg) {
  try {
    std::fill(buffer_.begin(), buffer_.end(), 0.0);
    bool skipCopy = false;
    const int rc = LitOnce(cfg, buffer_.data(), skipCopy);
    if (PathOfType(cfg.Port2) == AcquisitionPath::HalvexSerial && skipCopy && WindowCodeOfLedType(cfg.ledtype) != 0)
      return -2;
    // A failed measurement gives no figure: a calibration never takes a factor from it.
    if (rc != kAcquireOk) return 0;
    return buffer_[rr::kIntensity];
  } catch (...) {
    WriteLog("calibration measurement (spectrometer type " + std::to_string(cfg.Port2) +
                 ") failed: " + CurrentExceptionText(),
             kLogSystem);
    return 0;
  }
}

}  // namespace kqb
