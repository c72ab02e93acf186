// What the three driver libraries share around their exports: the export macro, the boundary that turns an
// escaped error into -3, the standard-lamp and photometric read-out wrappers, and the two exports every library
// offers unchanged (InitBack, GetWaveData).
//
// Each library keeps its one state object as a function-local static built by a load-time constructor
// (__attribute__((constructor))), so the current directory is taken when the library is loaded and the state
// is destroyed when the library is unloaded. Hidden visibility and a version script keep the copies of the
// common code in one process apart.
#pragma once
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "drivers/common/calibration.h"
#include "drivers/common/driver_context.h"
#include "drivers/common/raised_error.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#define KQB_EXPORT extern "C" __attribute__((visibility("default")))

namespace kqb::frame {

using kqb::kRaisedError;  // raised_error.h

inline void LogRaised(const DriverContext* ctx, const char* exportName, const char* what) noexcept {
  try {
    const std::string line = std::string(exportName) + ": " + what;
    if (ctx) ctx->WriteLog(line, 2);
  } catch (...) {
    // Building or writing the log line failed (memory): there is nowhere left to tell it; the export still
    // returns its failure.
  }
}

// Runs an export body; whatever escapes it is logged and becomes kRaisedError.
template <class Body>
int32_t Guarded(const DriverContext* ctx, const char* exportName, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogRaised(ctx, exportName, e.what());
  } catch (...) {
    LogRaised(ctx, exportName, CurrentExceptionText().c_str());
  }
  return kRaisedError;
}

// The standard-lamp export (kqbspset and its twins): calibrate(x, y, cct) works on copies, so the caller's
// doubles change only when the calibration succeeded; null pointers and any error, raised or not, give 3.
template <class Calibrate>
int32_t LampCalibration(const DriverContext* ctx, const char* exportName, double* x, double* y, double* cct,
                        Calibrate&& calibrate) noexcept {
  const int32_t rc = Guarded(ctx, exportName, [&]() -> int32_t {
    if (!x || !y || !cct) return cal::kLampError;
    double lx = *x, ly = *y, lc = *cct;
    const int32_t result = calibrate(lx, ly, lc);
    if (result == cal::kLampCalibrated) {
      *x = lx;
      *y = ly;
      *cct = lc;
    }
    return result;
  });
  return rc == kRaisedError ? static_cast<int32_t>(cal::kLampError) : rc;
}

// The photometric read-out exports (ReadLmW, ReadLmS and their twins): a raised error gives the read-out's own
// "not a finite number" result, -2 and -4.
inline double ReadLmW(const DriverProfile& profile, double flux, const ResultRecord& record) noexcept {
  try {
    return cal::ReadLmW(profile, flux, record);
  } catch (...) {
    DebugOutput("ReadLmW: " + CurrentExceptionText());
    return -2;
  }
}
inline double ReadLmS(int fromNm, int toNm, double flux, const ResultRecord& record) noexcept {
  try {
    return cal::ReadLmS(fromNm, toNm, flux, record);
  } catch (...) {
    DebugOutput("ReadLmS: " + CurrentExceptionText());
    return -4;
  }
}

// InitBack: every background set := 0. 0.
inline int32_t InitBack(DriverContext& ctx) {
  ctx.ClearBackgrounds();
  return 0;
}

// GetWaveData: PixelWavelengths (2048 doubles) then PixelSignals into the caller's 32768 bytes. 0; -1 for a
// null destination.
inline constexpr std::size_t kWaveDataBytes = 2 * kPixelCount * sizeof(double);
inline int32_t GetWaveData(const DriverContext& ctx, void* dst) {
  if (!dst) return -1;
  auto* out = static_cast<unsigned char*>(dst);
  std::memcpy(out, ctx.PixelWavelengths.data(), sizeof ctx.PixelWavelengths);
  std::memcpy(out + sizeof ctx.PixelWavelengths, ctx.PixelSignals.data(), sizeof ctx.PixelSignals);
  return 0;
}
static_assert(sizeof(DriverContext::Spectrum) * 2 == kWaveDataBytes);

}  // namespace kqb::frame
