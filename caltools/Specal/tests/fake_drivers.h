// Scripted driver exports for the wizard: every call is logged with its arguments; each measurement fills the
// record with the next scripted reading (saturation, colour temperature), or the last one when the script ran out.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "caltools/Specal/specal_drivers.h"
#include "drivers/common/result_record.h"
#include "platform/numbers.h"

namespace kqb::specal::test {

struct Reading {
  double saturation = 0.5;
  double cct = 2856.0;
  int rc = 0;  // result of the measurement export
};

struct Script {
  std::vector<std::string> log;
  std::deque<Reading> readings;
  Reading last;
  int darkRc = 0;
  int calRc = 0;
};
inline Script& S() {
  static Script s;
  return s;
}

inline int32_t Fill(double* rec) {
  auto& s = S();
  if (!s.readings.empty()) {
    s.last = s.readings.front();
    s.readings.pop_front();
  }
  if (s.last.rc != 0) return s.last.rc;  // a failed measurement leaves the record alone
  rec[rr::kSaturation] = s.last.saturation;
  rec[rr::kCct] = s.last.cct;
  rec[rr::kSpectrum + 200] = 1000;  // 480 nm
  return 0;
}

inline void Log(const std::string& s) { S().log.push_back(s); }

inline DriverCalls FakeDrivers() {
  DriverCalls c;
  c.SetInteTime = [](int32_t p, int32_t t) -> int32_t {
    Log(FormatC("SetInteTime %d %d", p, t));
    return 0;
  };
  c.ColorTest = [](int32_t p, double* r, double dx, double dy, int32_t w, int32_t m) -> int32_t {
    Log(FormatC("ColorTest %d %g %g %d %d", p, dx, dy, w, m));
    return Fill(r);
  };
  c.GetBack = [](int32_t p, int32_t t, int32_t m) -> int32_t {
    Log(FormatC("GetBack %d %d %d", p, t, m));
    return S().darkRc;
  };
  c.converion = [](int32_t p, int32_t k, int32_t t, int32_t m) -> int32_t {
    Log(FormatC("converion %d %d %d %d", p, k, t, m));
    return S().calRc;
  };
  c.usbColorTest = [](int32_t d, int32_t t, double* r, double dx, double dy, int32_t w) -> int32_t {
    Log(FormatC("usbColorTest %d %d %g %g %d", d, t, dx, dy, w));
    return Fill(r);
  };
  c.usbGetBack = [](int32_t t) -> int32_t {
    Log(FormatC("usbGetBack %d", t));
    return S().darkRc;
  };
  c.usbconverion = [](int32_t k, int32_t t) -> int32_t {
    Log(FormatC("usbconverion %d %d", k, t));
    return S().calRc;
  };
  c.tormixopen = []() -> int32_t {
    Log("tormixopen");
    return 0;
  };
  c.tormixColorTest = [](int32_t t, double* r, double dx, double dy, int32_t w) -> int32_t {
    Log(FormatC("tormixColorTest %d %g %g %d", t, dx, dy, w));
    return Fill(r);
  };
  c.tormixGetBack = [](int32_t t) -> int32_t {
    Log(FormatC("tormixGetBack %d", t));
    return S().darkRc;
  };
  c.tormixconverion = [](int32_t k, int32_t t) -> int32_t {
    Log(FormatC("tormixconverion %d %d", k, t));
    return S().calRc;
  };
  c.UcoreOpen = []() -> int32_t {
    Log("UcoreOpen");
    return 1;
  };
  c.ucoreColorTest = [](int32_t d, int32_t t, double* r, double dx, double dy, int32_t w) -> int32_t {
    Log(FormatC("ucoreColorTest %d %d %g %g %d", d, t, dx, dy, w));
    return Fill(r);
  };
  c.ucoreGetBack = [](int32_t t) -> int32_t {
    Log(FormatC("ucoreGetBack %d", t));
    return S().darkRc;
  };
  c.ucoreconverion = [](int32_t k, int32_t t) -> int32_t {
    Log(FormatC("ucoreconverion %d %d", k, t));
    return S().calRc;
  };
  return c;
}

}  // namespace kqb::specal::test
