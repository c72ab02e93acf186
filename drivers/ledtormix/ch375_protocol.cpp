#include "drivers/ledtormix/ch375_protocol.h"

namespace kqb::tormix {

std::optional<std::array<uint8_t, 4>> SetTimeCommand(int timeMs) {
  if (timeMs < 0 || timeMs > kMaxTimeMs) return std::nullopt;
  return std::array<uint8_t, 4>{kSetTime, static_cast<uint8_t>(~kSetTime), static_cast<uint8_t>(timeMs / 255),
                                static_cast<uint8_t>(timeMs % 255)};
}

StatusAnswer ParseStatus(std::span<const uint8_t> bytes, int packetsWaiting) {
  const int whole = static_cast<int>(bytes.size() / kPacketBytes);
  const int n = packetsWaiting < whole ? packetsWaiting : whole;
  if (n <= 0) return StatusAnswer::None;
  const auto packet = bytes.subspan(static_cast<std::size_t>(kPacketBytes) * static_cast<std::size_t>(n - 1));
  const bool ready = packet[0] == kStatus && packet[1] == static_cast<uint8_t>(~kStatus) && packet[2] == 0x01;
  return ready ? StatusAnswer::Ready : StatusAnswer::NotReady;
}

BlockStatus ParseBlock(std::span<const uint8_t> bytes, std::array<double, kPixelCount>& raw) {
  if (bytes.size() < static_cast<std::size_t>(kBlockBytes)) return BlockStatus::NeedMore;
  if (bytes.size() > static_cast<std::size_t>(kBlockBytes)) return BlockStatus::Invalid;
  for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = bytes[2 * k] * 256.0 + bytes[2 * k + 1];
  return BlockStatus::Valid;
}

std::array<uint8_t, kPacketBytes> StatusPacket(bool ready) {
  std::array<uint8_t, kPacketBytes> p{};
  p[0] = kStatus;
  p[1] = static_cast<uint8_t>(~kStatus);
  p[2] = ready ? 0x01 : 0x00;
  return p;
}

std::vector<uint8_t> BuildBlock(std::span<const uint16_t> values) {
  std::vector<uint8_t> out;
  out.reserve(values.size() * 2);
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  return out;
}

}  // namespace kqb::tormix
