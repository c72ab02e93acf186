#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/halvex/serial_protocol.h"

namespace kqb::halvex {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(SerialProtocol, StartCommandBytes) { EXPECT_EQ(StartCommand(), Bytes({0x1E, 0x1B, 0x43, 0x34, 0x33, 0x05})); }

TEST(SerialProtocol, SetTimeCommandTable) {
  struct Case {
    int ms;
    std::string bytes;
  };
  const Case cases[] = {
      {100, Bytes({0x1E, 0x1B, 0x52, 0x30, 0x30, 0x36, 0x34, 0x31, 0x43, 0x05})},
      {1200, Bytes({0x1E, 0x1B, 0x52, 0x30, 0x34, 0x42, 0x30, 0x32, 0x38, 0x05})},
      {2400, Bytes({0x1E, 0x1B, 0x52, 0x30, 0x39, 0x36, 0x30, 0x32, 0x31, 0x05})},
      {10, Bytes({0x1E, 0x1B, 0x52, 0x30, 0x30, 0x30, 0x41, 0x32, 0x33, 0x05})},
      {256, Bytes({0x1E, 0x1B, 0x52, 0x30, 0x31, 0x30, 0x30, 0x31, 0x33, 0x05})},
      {0, Bytes({0x1E, 0x1B, 0x52, 0x30, 0x30, 0x30, 0x30, 0x31, 0x32, 0x05})},
      {65535, Bytes({0x1E, 0x1B, 0x52, 0x46, 0x46, 0x46, 0x46, 0x36, 0x41, 0x05})},
  };
  for (const auto& c : cases) {
    const auto cmd = SetTimeCommand(c.ms);
    ASSERT_TRUE(cmd.has_value()) << c.ms;
    EXPECT_EQ(*cmd, c.bytes) << c.ms << " ms";
  }
  // The command has two hex digits per byte: longer or negative times cannot be sent.
  EXPECT_FALSE(SetTimeCommand(65536).has_value());
  EXPECT_FALSE(SetTimeCommand(-1).has_value());
}

// A frame whose value k (from 1) is k * 3 + 7, so every position is recognisable.
std::string NumberedFrame(int mode) {
  std::vector<uint16_t> v(static_cast<std::size_t>(FrameValues(mode)));
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint16_t>((k + 1) * 3 + 7);
  return BuildFrame(mode, v.data(), static_cast<int>(v.size()));
}

TEST(SerialProtocol, FrameLayoutsByMode) {
  struct Case {
    int mode;
    int values;
    int repeat;
  };
  for (const Case c : {Case{2, 2048, 1}, Case{1, 1024, 2}, Case{3, 512, 4}}) {
    const std::string frame = NumberedFrame(c.mode);
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(2 + 2 * c.values));
    std::array<double, kPixelCount> raw{};
    ASSERT_EQ(ParseFrame(frame, c.mode, raw), FrameStatus::Valid) << c.mode;
    for (int e = 0; e < kPixelCount; ++e) {
      const int k = e / c.repeat + 1;
      ASSERT_EQ(raw[static_cast<std::size_t>(e)], k * 3 + 7) << "mode " << c.mode << " element " << e;
    }
    // Element 2046 carries the spectrometer's time: value 2047 in mode 2, the last value otherwise.
    EXPECT_EQ(raw[2046], (c.mode == 2 ? 2047 : c.values) * 3 + 7);
  }
}

TEST(SerialProtocol, ValuesAreMostSignificantByteFirst) {
  std::string frame = Bytes({0xAA, 0x55});  // the two leading bytes are not used
  frame += Bytes({0x12, 0x34, 0xFF, 0xFE});
  frame.resize(static_cast<std::size_t>(FrameBytes(2)), '\0');
  std::array<double, kPixelCount> raw{};
  ASSERT_EQ(ParseFrame(frame, 2, raw), FrameStatus::Valid);
  EXPECT_EQ(raw[0], 0x1234);
  EXPECT_EQ(raw[1], 0xFFFE);
  EXPECT_EQ(raw[2], 0);
}

TEST(SerialProtocol, IncompleteAndShortFrames) {
  std::string frame = NumberedFrame(2);
  std::array<double, kPixelCount> raw{};
  raw.fill(-1);
  // 4097 bytes: one short. Not yet a frame, and nothing is written.
  const std::string_view shortFrame(frame.data(), frame.size() - 1);
  EXPECT_EQ(ParseFrame(shortFrame, 2, raw), FrameStatus::NeedMore);
  EXPECT_EQ(raw[0], -1);
  // Taken as it is (the read loop's last resort): the missing low byte of the last value counts as 0.
  ASSERT_EQ(ParseFrame(shortFrame, 2, raw, /*acceptShort=*/true), FrameStatus::Valid);
  EXPECT_EQ(raw[0], 1 * 3 + 7);
  EXPECT_EQ(raw[2047], ((2048 * 3 + 7) >> 8) * 256);
  // Two bytes short is never a frame.
  raw.fill(-1);
  EXPECT_EQ(ParseFrame(std::string_view(frame.data(), frame.size() - 2), 2, raw, true), FrameStatus::NeedMore);
  EXPECT_EQ(ParseFrame("", 2, raw, true), FrameStatus::NeedMore);
  EXPECT_EQ(raw[0], -1);
  // Bytes behind the frame are ignored.
  EXPECT_EQ(ParseFrame(frame + "xyz", 2, raw), FrameStatus::Valid);
  EXPECT_EQ(raw[2047], 2048 * 3 + 7);
}

TEST(SerialProtocol, UnknownModeIsInvalid) {
  std::array<double, kPixelCount> raw{};
  raw.fill(-1);
  const std::string frame = NumberedFrame(2);
  for (int mode : {0, 4, -1}) EXPECT_EQ(ParseFrame(frame, mode, raw, true), FrameStatus::Invalid) << mode;
  EXPECT_EQ(raw[0], -1);
  EXPECT_EQ(FrameBytes(0), 0);
}

}  // namespace
}  // namespace kqb::halvex
