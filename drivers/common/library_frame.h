// What the three driver libraries share around their exports: the export macro, the boundary that turns an
// escaped error into -3, and the two exports every library offers unchanged (InitBack, GetWaveData).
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

#include "drivers/common/driver_context.h"

#define KQB_EXPORT extern "C" __attribute__((visibility("default")))

namespace kqb::frame {

// Result of an export whose body raised an error (callers treat every non-zero result as a failure).
inline constexpr int32_t kRaisedError = -3;

inline void LogRaised(const DriverContext* ctx, const char* exportName, const char* what) noexcept {
  try {
    const std::string line = std::string(exportName) + ": " + what;
    if (ctx) ctx->WriteLog(line, 2);
  } catch (...) {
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
    LogRaised(ctx, exportName, "unknown error");
  }
  return kRaisedError;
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
