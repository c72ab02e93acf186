#include "drivers/ledquarnel/ezusb_protocol.h"

#include <cstdio>
#include <string>

namespace kqb::quarnel {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void PutLe16(Bytes& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Bytes HexToBytes(std::string_view text) {
  if (text.size() % 2 != 0) return {};
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::optional<std::string> TimeCommandText(int timeMs) {
  if (timeMs < 0 || timeMs > 0xFFFF) return std::nullopt;
  char digits[16];
  std::snprintf(digits, sizeof digits, "0233%02X%02X", static_cast<unsigned>(timeMs & 0xFF),
                static_cast<unsigned>(timeMs >> 8));
  return std::string(digits);
}

std::optional<Bytes> TimeCommand(int timeMs) {
  const auto text = TimeCommandText(timeMs);
  if (!text) return std::nullopt;
  return HexToBytes(*text);
}

Bytes StartCommand() { return HexToBytes(kStartCommandText); }

Bytes TransferBlock(uint8_t endpoint, std::size_t dataLength) {
  const bool out = endpoint == kEndpointOut;
  const std::size_t packets = out ? (dataLength + 3) / 4 : 0;
  Bytes b(kHeaderBytes + 8 * packets, 0);
  if (out) {
    PutLe16(b, 0, 0x4945);
    PutLe16(b, 2, 0x8000);
    PutLe32(b, 22, static_cast<uint32_t>(kHeaderBytes));
    PutLe32(b, 26, static_cast<uint32_t>(8 * packets));
  }
  b[13] = endpoint;
  return b;
}

BlockStatus DecodeSpectrumBlock(std::span<const uint8_t> block, std::array<double, kPixelCount>& raw,
                                std::array<double, kDarkWords>& dark) {
  if (block.size() < kBlockBytes) return BlockStatus::NeedMore;
  auto word = [&](int k) {
    const auto at = static_cast<std::size_t>(2 * k);
    return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(block[at] | (block[at + 1] << 8))));
  };
  // The device sends 16-bit signed words although its full scale is 38016: counts above 32767 arrive negative.
  for (int k = 0; k < kPixelCount; ++k) raw[static_cast<std::size_t>(k)] = word(k);
  for (int d = 0; d < kDarkWords; ++d) dark[static_cast<std::size_t>(d)] = word(kPixelCount + d);
  for (int d = 0; d < kDarkWords; ++d)
    raw[static_cast<std::size_t>(kFirstDarkElement + d)] = dark[static_cast<std::size_t>(d)];
  return BlockStatus::Valid;
}

}  // namespace kqb::quarnel
