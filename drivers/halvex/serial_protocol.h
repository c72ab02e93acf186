// The serial spectrometer's byte protocol: the start and set-time commands and the spectrum frame. Pure
// functions without timing or I/O; the read loop in serial_link.h owns the waiting.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/common/driver_files.h"

namespace kqb::halvex {

// 1E 1B 43 34 33 05: take one spectrum and send it as a frame.
std::string StartCommand();

// 1E 1B 52 H1 H0 L1 L0 C1 C0 05: H = time / 256 and L = time % 256 as two upper-case hex digit characters each,
// C = (0x52 + the four digit codes) % 256 as two hex digits. nullopt for a time outside 0 to 65535 ms, which the
// command cannot carry.
std::optional<std::string> SetTimeCommand(int timeMs);

// Frame layouts: 1 = 1024 values (each stored twice), 2 = 2048 values, 3 = 512 values (each stored four times).
inline constexpr bool ValidFrameMode(int mode) { return mode >= 1 && mode <= 3; }
// Number of 16-bit values of a frame mode; 0 for an unknown mode.
int FrameValues(int mode);
// Bytes of a whole frame: 2 unused leading bytes, then the values most significant byte first.
inline int FrameBytes(int mode) { return ValidFrameMode(mode) ? 2 + 2 * FrameValues(mode) : 0; }

enum class FrameStatus {
  Invalid,  // unknown frame mode: no byte string can make a frame
  Valid,    // a frame was unpacked
  NeedMore  // not enough bytes yet
};

// Unpacks the frame of the given mode from the bytes received so far into raw (2048 pixel values):
// value k (from 1) = byte(2k + 1) * 256 + byte(2k + 2), bytes numbered from 1; mode 2 puts value k at k - 1,
// mode 1 at 2k - 2 and 2k - 1, mode 3 at 4k - 4 .. 4k - 1. Element 2046 then holds the integration time the
// spectrometer used.
//
// A whole frame (FrameBytes) is Valid. With acceptShort the frame is also Valid once one byte is missing at
// most (more than 2N bytes, as the spectrometer's frames have always been taken); the missing low byte of the
// last value counts as 0. Bytes beyond the frame are ignored. raw is written only when the result is Valid.
FrameStatus ParseFrame(std::string_view bytes, int mode, std::array<double, kPixelCount>& raw,
                       bool acceptShort = false);

// Builds the frame a spectrometer sends for the given values (values.size() == FrameValues(mode)), for the
// simulator and tests.
std::string BuildFrame(int mode, const uint16_t* values, int count);

}  // namespace kqb::halvex
