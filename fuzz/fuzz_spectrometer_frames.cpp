// What the spectrometers send: the serial frame (halvex), the CH375 status packets and spectrum block
// (ledtormix), the EZ-USB spectrum block (ledquarnel). The first byte picks the transport and its options.
// An incomplete or wrong answer leaves the pixel buffer exactly as it was (nothing of a damaged frame is taken);
// a frame taken holds values of 0 to 65535 (signed 16-bit for EZ-USB) and, built again from its values, unpacks to
// the same pixels.
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "drivers/halvex/serial_protocol.h"
#include "drivers/ledquarnel/ezusb_protocol.h"
#include "drivers/ledtormix/ch375_protocol.h"
#include "fuzz/support.h"

namespace {

using Pixels = std::array<double, kqb::kPixelCount>;

Pixels Sentinel() {
  Pixels p;
  p.fill(-12345.5);
  return p;
}

void SerialFrame(uint8_t opts, std::string_view bytes) {
  const int mode = opts & 3;  // 0 is no frame mode at all
  const bool acceptShort = opts & 4;
  Pixels raw = Sentinel();
  const auto st = kqb::halvex::ParseFrame(bytes, mode, raw, acceptShort);
  if (st != kqb::halvex::FrameStatus::Valid) {
    KQB_FUZZ_CHECK(raw == Sentinel(), "a frame not taken changed the pixels");
    KQB_FUZZ_CHECK(st == kqb::halvex::FrameStatus::Invalid || int(bytes.size()) < kqb::halvex::FrameBytes(mode),
                   "a whole frame was not taken");
    return;
  }
  KQB_FUZZ_CHECK(kqb::halvex::ValidFrameMode(mode), "a frame of mode " + std::to_string(mode));
  KQB_FUZZ_CHECK(int(bytes.size()) >= kqb::halvex::FrameBytes(mode) - (acceptShort ? 1 : 0), "a short frame taken");
  for (double v : raw) KQB_FUZZ_CHECK(v >= 0 && v <= 65535 && v == std::floor(v), "pixel " + std::to_string(v));
  // Values back from the pixels (value k sits at the first pixel it covers), built and unpacked again.
  const int n = kqb::halvex::FrameValues(mode);
  const int cover = kqb::kPixelCount / n;
  std::vector<uint16_t> values(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) values[size_t(k)] = uint16_t(raw[size_t(k * cover)]);
  const std::string rebuilt = kqb::halvex::BuildFrame(mode, values.data(), n);
  Pixels again = Sentinel();
  KQB_FUZZ_CHECK(kqb::halvex::ParseFrame(rebuilt, mode, again) == kqb::halvex::FrameStatus::Valid, "rebuilt refused");
  KQB_FUZZ_CHECK(again == raw, "the rebuilt frame unpacks otherwise");
}

void Ch375(uint8_t opts, std::span<const uint8_t> bytes) {
  (void)kqb::tormix::ParseStatus(bytes, opts >> 3);
  Pixels raw = Sentinel();
  const auto st = kqb::tormix::ParseBlock(bytes, raw);
  if (st != kqb::tormix::BlockStatus::Valid) {
    KQB_FUZZ_CHECK(raw == Sentinel(), "a block not taken changed the pixels");
    KQB_FUZZ_CHECK(bytes.size() != size_t(kqb::tormix::kBlockBytes), "a whole block was not taken");
    return;
  }
  KQB_FUZZ_CHECK(bytes.size() == size_t(kqb::tormix::kBlockBytes), "a block of " + std::to_string(bytes.size()));
  std::vector<uint16_t> values(kqb::kPixelCount);
  for (size_t k = 0; k < values.size(); ++k) {
    KQB_FUZZ_CHECK(raw[k] >= 0 && raw[k] <= 65535, "pixel " + std::to_string(raw[k]));
    values[k] = uint16_t(raw[k]);
  }
  const auto rebuilt = kqb::tormix::BuildBlock(values);
  KQB_FUZZ_CHECK(std::equal(rebuilt.begin(), rebuilt.end(), bytes.begin(), bytes.end()), "the block builds otherwise");
}

void EzUsb(std::span<const uint8_t> bytes) {
  Pixels raw = Sentinel();
  std::array<double, kqb::quarnel::kDarkWords> dark;
  dark.fill(-7);
  const auto before = dark;
  const auto st = kqb::quarnel::DecodeSpectrumBlock(bytes, raw, dark);
  if (st != kqb::quarnel::BlockStatus::Valid) {
    KQB_FUZZ_CHECK(raw == Sentinel() && dark == before, "a block not taken changed the pixels");
    return;
  }
  for (double v : raw) KQB_FUZZ_CHECK(v >= -32768 && v <= 32767, "pixel " + std::to_string(v));
  for (int d = 0; d < kqb::quarnel::kDarkWords; ++d)
    KQB_FUZZ_CHECK(raw[size_t(12 + d)] == dark[size_t(d)], "dark pixel " + std::to_string(d) + " not the dark word");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 1) return 0;
  const uint8_t opts = data[0];
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  switch (opts % 3) {
    case 0: SerialFrame(opts >> 2, AsText(data + 1, size - 1)); break;
    case 1: Ch375(opts, bytes); break;
    default: EzUsb(bytes); break;
  }
  // The hexadecimal command texts of the EZ-USB exchange.
  (void)kqb::quarnel::HexToBytes(AsText(data + 1, size - 1));
  return 0;
}
