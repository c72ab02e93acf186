// The QUARNEL spectrometer's EZ-USB exchange: the command bytes, the CyUSB driver's single-transfer request
// block and the 4160-byte spectrum block. Pure functions without I/O; quarnel_driver.h sends and reads them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "drivers/common/driver_files.h"

namespace kqb::quarnel {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kEndpointOut = 0x02;  // bulk OUT: commands
inline constexpr uint8_t kEndpointIn = 0x86;   // bulk IN: the spectrum block
inline constexpr uint32_t kBulkTransferCode = 0x0022004B;
inline constexpr std::size_t kHeaderBytes = 38;   // the driver's single-transfer header
inline constexpr std::size_t kBlockBytes = 4160;  // 2048 pixel words, 18 dark words, 28 bytes unused
inline constexpr int kDarkWords = 18;
inline constexpr int kFirstDarkElement = 12;  // RawSpectrum elements 12 to 29 take the dark words

// Each pair of hexadecimal digits becomes one byte, in order. Empty for a text of odd length or with a
// character that is not a hexadecimal digit.
Bytes HexToBytes(std::string_view text);

// "0233" followed by the time's low byte and then its high byte as hex digit pairs: 100 ms gives "02336400".
// nullopt for a time outside 0 to 65535 ms, which the command cannot carry.
std::optional<std::string> TimeCommandText(int timeMs);
// Command 1, the integration time: 02 33 LL HH. nullopt as above.
std::optional<Bytes> TimeCommand(int timeMs);
// Command 2, take a spectrum: 01 55 00 04 01 77 00 01.
inline constexpr std::string_view kStartCommandText = "0155000401770001";
Bytes StartCommand();

// The input block of one transfer: the 38-byte header (little-endian, packed) and, for an OUT transfer, the
// packet array of P = ceil(dataLength / 4) zero entries of 8 bytes. OUT (endpoint 0x02): setup words 0x4945 and
// 0x8000, packet array at offset 38 of length 8 P; IN (endpoint 0x86): everything but the endpoint 0.
Bytes TransferBlock(uint8_t endpoint, std::size_t dataLength);

enum class BlockStatus {
  Valid,    // the block was decoded
  NeedMore  // fewer than 4160 bytes: nothing is decoded
};

// Decodes a spectrum block: word k = bytes 2k, 2k + 1, low byte first, signed 16-bit. raw[k] := word k for the
// 2048 pixels, dark[d] := word 2048 + d; then raw[12 + d] := dark[d], so the dark mean of the colour computation
// is the mean of the dark pixels. Bytes beyond 4160 are ignored; raw and dark are written only when Valid.
BlockStatus DecodeSpectrumBlock(std::span<const uint8_t> block, std::array<double, kPixelCount>& raw,
                                std::array<double, kDarkWords>& dark);

}  // namespace kqb::quarnel
