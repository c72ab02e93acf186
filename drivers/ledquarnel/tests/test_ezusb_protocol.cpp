/*
 * Checks the EZ-USB protocol functions without a device: hex text to command bytes, the time and
 * start commands, the transfer header with its packet list, and the decoding of a spectrum block.
 * Hex turns byte results into text, so commands and headers compare as literals and a mismatch
 * prints readably. Block builds the little-endian input that the two decoding tests hand to
 * DecodeSpectrumBlock. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/ledquarnel/ezusb_protocol.h"

namespace kqb::quarnel {
namespace {

std::string Hex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t v : b) {
    s += d[v >> 4];
    s += d[v & 15];
  }
  return s;
}

TEST(EzUsbProtocol, HexToBytes) {
  struct Case {
    const char* text;
    const char* hex;  // expected bytes as hex, "" for an empty result
  };
  // A text is converted whole or not at all: an odd digit count, a letter past F, a blank or a
  // sign gives the same empty result as the empty text.
  const Case cases[] = {
      {"0233", "0233"}, {"0155000401770001", "0155000401770001"},
      {"abCD", "ABCD"}, {"", ""},
      {"023", ""},      {"0G", ""},
      {"02 3", ""},     {"-1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(HexToBytes(c.text)), c.hex) << '"' << c.text << '"';
}

TEST(EzUsbProtocol, TimeCommandCarriesTheTimeLowByteFirst) {
  struct Case {
    int ms;
    const char* bytes;
  };
  // 300 is 0x012C and travels as 2C 01. 0 and 65535 are the ends of the accepted range.
  for (const Case c : {Case{100, "02336400"}, Case{300, "02332C01"}, Case{0, "02330000"}, Case{256, "02330001"},
                       Case{2400, "02336009"}, Case{65535, "0233FFFF"}}) {
    EXPECT_EQ(TimeCommandText(c.ms).value_or("-"), c.bytes) << c.ms;
    const auto cmd = TimeCommand(c.ms);
    ASSERT_TRUE(cmd) << c.ms;
    EXPECT_EQ(Hex(*cmd), c.bytes) << c.ms;
  }
  // Two bytes cannot carry these: nothing is sent rather than a truncated time.
  for (int ms : {-1, 65536, 100000}) {
    EXPECT_FALSE(TimeCommand(ms)) << ms;
    EXPECT_FALSE(TimeCommandText(ms)) << ms;
  }
  EXPECT_EQ(Hex(StartCommand()), "0155000401770001");
}

TEST(EzUsbProtocol, TransferBlocksByteForByte) {
  const std::string header0 =
      "45490080"
      "0000000000000000"
      "00";  // setup words, rest of the parameters, reserved
  // OUT, 4-byte command: one packet (46 bytes).
  EXPECT_EQ(Hex(TransferBlock(kEndpointOut, 4)), header0 + "02" +
                                                     "00000000"
                                                     "00000000"
                                                     "26000000"
                                                     "08000000"
                                                     "00000000"
                                                     "00000000" +
                                                     "0000000000000000");
  // OUT, 8-byte command: two packets (54 bytes).
  EXPECT_EQ(Hex(TransferBlock(kEndpointOut, 8)), header0 + "02" +
                                                     "00000000"
                                                     "00000000"
                                                     "26000000"
                                                     "10000000"
                                                     "00000000"
                                                     "00000000" +
                                                     std::string(32, '0'));
  // IN: the 38-byte header with only the endpoint set.
  EXPECT_EQ(Hex(TransferBlock(kEndpointIn, kBlockBytes)), std::string(26, '0') + "86" + std::string(48, '0'));
  // Packets are 4 bytes of data each, rounded up.
  for (auto [len, packets] : {std::pair{1, 1}, {5, 2}, {9, 3}, {0, 0}}) {
    // 9 bytes need 3 packets: the block is 38 + 24 = 62 bytes long and byte 26, the low byte of
    // the list length, holds 24.
    const Bytes b = TransferBlock(kEndpointOut, static_cast<std::size_t>(len));
    EXPECT_EQ(b.size(), kHeaderBytes + 8u * static_cast<unsigned>(packets)) << len;
    EXPECT_EQ(b[26], 8 * packets) << len;
  }
}

// A block whose word k holds a recognisable value.
std::vector<uint8_t> Block(std::size_t size, auto word) {
  std::vector<uint8_t> b(size, 0);
  // 2066 is 2048 pixel words plus 18 dark words. The first condition stops before a word that
  // would not fit whole, so odd sizes work too.
  for (std::size_t k = 0; 2 * k + 1 < size && k < 2066; ++k) {
    const uint16_t v = word(static_cast<int>(k));
    b[2 * k] = static_cast<uint8_t>(v & 0xFF);
    b[2 * k + 1] = static_cast<uint8_t>(v >> 8);
  }
  return b;
}

TEST(EzUsbProtocol, SpectrumBlockDecodesSignedWordsAndDarkPixels) {
  auto b = Block(kBlockBytes, [](int k) -> uint16_t { return k >= 2048 ? 100 : static_cast<uint16_t>(3 * k + 7); });
  b[0] = 0xFF, b[1] = 0x7F;                                      // 32767
  b[2] = 0x00, b[3] = 0x80;                                      // -32768
  b[4] = 0xFF, b[5] = 0xFF;                                      // -1
  for (std::size_t i = 4132; i < kBlockBytes; ++i) b[i] = 0xEE;  // unused tail
  std::array<double, kPixelCount> raw{};
  std::array<double, kDarkWords> dark{};
  ASSERT_EQ(DecodeSpectrumBlock(b, raw, dark), BlockStatus::Valid);
  EXPECT_EQ(raw[0], 32767);
  EXPECT_EQ(raw[1], -32768);
  EXPECT_EQ(raw[2], -1);
  EXPECT_EQ(raw[11], 3 * 11 + 7);
  // Without the replacement raw[12] would be 3 * 12 + 7 = 43. The neighbours 11 and 30 keep their
  // own values, which pins both edges of the range.
  for (int k = 12; k <= 29; ++k) EXPECT_EQ(raw[static_cast<std::size_t>(k)], 100) << k;  // the dark words
  EXPECT_EQ(raw[30], 3 * 30 + 7);
  EXPECT_EQ(raw[2047], 3 * 2047 + 7);
  for (double d : dark) EXPECT_EQ(d, 100);

  // The dark words are told apart from each other and from the pixels.
  auto c = Block(kBlockBytes, [](int k) -> uint16_t { return static_cast<uint16_t>(k); });
  ASSERT_EQ(DecodeSpectrumBlock(c, raw, dark), BlockStatus::Valid);
  EXPECT_EQ(dark[0], 2048);
  EXPECT_EQ(dark[17], 2065);
  EXPECT_EQ(raw[12], 2048);
  EXPECT_EQ(raw[29], 2065);
}

TEST(EzUsbProtocol, ShortBlockDecodesNothing) {
  std::array<double, kPixelCount> raw;
  raw.fill(-7);
  std::array<double, kDarkWords> dark;
  dark.fill(-7);
  // 4096 bytes hold all pixels but no dark word; 4159 hold every word in use and are still
  // refused. The -7 checks after the loop cover all three sizes.
  for (std::size_t size : {std::size_t{0}, std::size_t{4096}, kBlockBytes - 1}) {
    const auto b = Block(size, [](int) -> uint16_t { return 5; });
    EXPECT_EQ(DecodeSpectrumBlock(b, raw, dark), BlockStatus::NeedMore) << size;
  }
  EXPECT_EQ(raw[100], -7);
  EXPECT_EQ(dark[0], -7);
  // Bytes beyond the block are ignored.
  const auto longer = Block(kBlockBytes + 64, [](int) -> uint16_t { return 5; });
  EXPECT_EQ(DecodeSpectrumBlock(longer, raw, dark), BlockStatus::Valid);
  EXPECT_EQ(raw[100], 5);
}

}  // namespace
}  // namespace kqb::quarnel
