#include "drivers/halvex/serial_protocol.h"

namespace kqb::halvex {

namespace {

char HexDigit(int v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10)); }

void AppendHexByte(std::string& out, int v) {
  out.push_back(HexDigit((v >> 4) & 0xF));
  out.push_back(HexDigit(v & 0xF));
}

}  // namespace

std::string StartCommand() { return std::string("\x1E\x1B\x43\x34\x33\x05", 6); }

std::optional<std::string> SetTimeCommand(int timeMs) {
  if (timeMs < 0 || timeMs > 65535) return std::nullopt;
  std::string cmd("\x1E\x1B\x52", 3);
  AppendHexByte(cmd, timeMs / 256);
  AppendHexByte(cmd, timeMs % 256);
  int sum = 0x52;
  for (std::size_t i = 3; i < 7; ++i) sum += static_cast<unsigned char>(cmd[i]);
  AppendHexByte(cmd, sum % 256);
  cmd.push_back('\x05');
  return cmd;
}

int FrameValues(int mode) {
  switch (mode) {
    case 1: return 1024;
    case 2: return 2048;
    case 3: return 512;
    default: return 0;
  }
}

FrameStatus ParseFrame(std::string_view bytes, int mode, std::array<double, kPixelCount>& raw, bool acceptShort) {
  if (!ValidFrameMode(mode)) return FrameStatus::Invalid;
  const int n = FrameValues(mode);
  const std::size_t whole = static_cast<std::size_t>(FrameBytes(mode));
  const std::size_t shortest = acceptShort ? whole - 1 : whole;
  if (bytes.size() < shortest) return FrameStatus::NeedMore;

  auto byteAt = [&](std::size_t i) -> int {  // 0-based; a byte that has not arrived counts as 0
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
  };
  const int repeat = kPixelCount / n;
  for (int k = 0; k < n; ++k) {
    const std::size_t hi = 2 + 2 * static_cast<std::size_t>(k);
    const double value = byteAt(hi) * 256 + byteAt(hi + 1);
    for (int j = 0; j < repeat; ++j) raw[static_cast<std::size_t>(k * repeat + j)] = value;
  }
  return FrameStatus::Valid;
}

std::string BuildFrame(int mode, const uint16_t* values, int count) {
  std::string out(2, '\0');
  if (!ValidFrameMode(mode)) return out;
  const int n = FrameValues(mode);
  for (int k = 0; k < n; ++k) {
    const uint16_t v = k < count ? values[k] : 0;
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

}  // namespace kqb::halvex
