// The ledtormix library's state and operations: the SX-B spectrometer through its CH375 chip over the common
// colour computation. The C exports (exports.cpp) are thin shells over one TormixDriver.
#pragma once
#include <cstdint>

#include "drivers/common/calibration.h"
#include "drivers/common/driver_context.h"
#include "drivers/common/result_record.h"
#include "drivers/ledtormix/ch375_link.h"

namespace kqb::tormix {

inline constexpr int kBadArgument = -1;  // a null record
// -3 is kRaisedError (drivers/common/raised_error.h): an error that would have left the export

class TormixDriver {
 public:
  explicit TormixDriver(Ch375Api api);

  // Load steps: DriverDir, VerifyFlag, settings, background (DriverContext::OnLoad).
  void OnLoad();

  // tormixopen / tormixClose: see Ch375Link.
  int Open() { return link.Open(); }
  int Close() { return link.Close(); }

  // One measurement at the time (ms): settings, offsets and window, the exchange, then the two passes (pass 1
  // with pass 2's Ra and R1..R15), field 13 := the time. 0; the exchange's failure code with the record untouched.
  // Errors of the device files raise.
  int ColorTest(int timeMs, ResultRecord& record, double dx, double dy, int windowType);
  // The two passes of ColorTest on the frame in RawSpectrum.
  void ComputeMeasurement(int timeMs, ResultRecord& record);
  // The background at the time: the exchange, then a storing pass 1 in window 2. 0; the exchange's failure code
  // with the background untouched.
  int GetBack(int timeMs);

  // Calibrations over the exchange (tormix_calibration.cpp). Converion: responsivity table against a lamp of
  // the given colour temperature, 0 written or -1. Verify: flux, intensity or power factor from a source of
  // the standard value measured at the time in window 2, 0 saved, -1 no measurement or no light, -2 not saved.
  // Kqbspset: standard-lamp colour calibration, 0 to 4 (x, y, cct as cal::StandardLampCalibration). Nothing
  // is written from a failed exchange.
  int Converion(int lampKelvin, int timeMs);
  int Verify(cal::Photometric quantity, float standard, int timeMs);
  int Kqbspset(int timeMs, double& x, double& y, double& cct);

  // The exchange alone into RawSpectrum, for the calibration operations.
  int Acquire(int timeMs) { return link.ReadSpectrum(timeMs, ctx.RawSpectrum); }

  DriverContext ctx;
  Ch375Link link;
};

}  // namespace kqb::tormix
