// The SX-B spectrometer's exchange over its CH375 chip, as bytes: the two-byte commands (a command byte and its
// bitwise complement), the status answer and the spectrum block. Pure functions without timing or I/O; the
// exchange in ch375_link.h owns the calls and the waiting.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "drivers/common/driver_files.h"

namespace kqb::tormix {

inline constexpr int kPacketBytes = 64;                           // one packet of the upload buffer
inline constexpr int kBlockPackets = 64;                          // packets of the spectrum block
inline constexpr int kBlockBytes = kPacketBytes * kBlockPackets;  // 4096: 2048 values of two bytes
inline constexpr int kMaxTimeMs = 255 * 255 + 254;                // 65279: T1 = t div 255 fits one byte

// Command bytes; each goes out followed by its complement.
inline constexpr uint8_t kSetTime = 0x83;     // 83 7C T1 T0
inline constexpr uint8_t kStatus = 0x84;      // 84 7B: is the spectrum ready?
inline constexpr uint8_t kAfterReady = 0x85;  // 85 7A: sent once the ready answer came
inline constexpr uint8_t kRead = 0x80;        // 80 7F: send the spectrum block

using Command = std::array<uint8_t, 2>;
constexpr Command TwoByteCommand(uint8_t code) { return {code, static_cast<uint8_t>(~code)}; }

// 83 7C T1 T0 with T1 = t div 255 and T0 = t mod 255 (base 255). nullopt for a time outside 0 to 65279 ms,
// which T1 cannot carry.
std::optional<std::array<uint8_t, 4>> SetTimeCommand(int timeMs);

enum class StatusAnswer {
  None,      // no packet among the bytes read
  NotReady,  // the last packet waiting is no ready answer
  Ready      // the last packet waiting begins 84 7B 01
};

// The answer to the status command among the bytes read from the upload buffer, of which packetsWaiting
// packets were reported: the last one waiting (packet n, at 64 (n - 1)) decides. When fewer bytes were read
// than reported, the last whole packet read decides; bytes past it never count.
StatusAnswer ParseStatus(std::span<const uint8_t> bytes, int packetsWaiting);

enum class BlockStatus {
  Invalid,  // more bytes than a block: not the spectrum block
  Valid,    // the block was unpacked
  NeedMore  // fewer bytes than a block
};

// Unpacks the spectrum block: value k (0 to 2047) = byte 2k * 256 + byte 2k + 1, unsigned, into raw[k]. raw is
// written only when the result is Valid (exactly 4096 bytes).
BlockStatus ParseBlock(std::span<const uint8_t> bytes, std::array<double, kPixelCount>& raw);

// The device's side, for tests: the status packet and the block of 2048 values.
std::array<uint8_t, kPacketBytes> StatusPacket(bool ready);
std::vector<uint8_t> BuildBlock(std::span<const uint16_t> values);

}  // namespace kqb::tormix
