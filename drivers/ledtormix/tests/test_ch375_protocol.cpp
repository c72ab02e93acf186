// The CH375 exchange as bytes: commands, status answers and the spectrum block.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/ledtormix/ch375_protocol.h"

namespace kqb::tormix {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::optional<std::array<uint8_t, 4>>& c) { return c ? Bytes(c->begin(), c->end()) : Bytes{}; }

TEST(Ch375Protocol, SetTimeCountsInBase255) {
  const struct {
    int ms;
    Bytes bytes;
  } cases[] = {
      {0, {0x83, 0x7C, 0x00, 0x00}},    {100, {0x83, 0x7C, 0x00, 0x64}},   {254, {0x83, 0x7C, 0x00, 0xFE}},
      {255, {0x83, 0x7C, 0x01, 0x00}},  {300, {0x83, 0x7C, 0x01, 0x2D}},   {510, {0x83, 0x7C, 0x02, 0x00}},
      {2400, {0x83, 0x7C, 0x09, 0x69}}, {65279, {0x83, 0x7C, 0xFF, 0xFE}},
  };
  for (const auto& c : cases) EXPECT_EQ(Of(SetTimeCommand(c.ms)), c.bytes) << c.ms << " ms";
  // T1 cannot carry more: the command is not formed.
  for (int ms : {-1, 65280, 70000}) EXPECT_FALSE(SetTimeCommand(ms)) << ms << " ms";
}

TEST(Ch375Protocol, TwoByteCommandsCarryTheirComplement) {
  EXPECT_EQ(TwoByteCommand(kStatus), (Command{0x84, 0x7B}));
  EXPECT_EQ(TwoByteCommand(kAfterReady), (Command{0x85, 0x7A}));
  EXPECT_EQ(TwoByteCommand(kRead), (Command{0x80, 0x7F}));
}

Bytes Packets(std::initializer_list<bool> ready) {
  Bytes out;
  for (bool r : ready) {
    const auto p = StatusPacket(r);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

TEST(Ch375Protocol, TheLastPacketWaitingAnswersTheStatus) {
  // Three waiting, the third ready: ready, whatever the first two say.
  EXPECT_EQ(ParseStatus(Packets({false, false, true}), 3), StatusAnswer::Ready);
  // A ready packet before the last one does not count.
  EXPECT_EQ(ParseStatus(Packets({true, false}), 2), StatusAnswer::NotReady);
  EXPECT_EQ(ParseStatus(Packets({true}), 1), StatusAnswer::Ready);
  // More reported than read: the last whole packet read decides, never bytes past what was read.
  EXPECT_EQ(ParseStatus(Packets({false, true}), 64), StatusAnswer::Ready);
  Bytes partial = Packets({false});
  partial.insert(partial.end(), {0x84, 0x7B, 0x01});  // a packet cut short
  EXPECT_EQ(ParseStatus(partial, 2), StatusAnswer::NotReady);
  EXPECT_EQ(ParseStatus(Bytes{0x84, 0x7B, 0x01}, 1), StatusAnswer::None);
  EXPECT_EQ(ParseStatus(Packets({true}), 0), StatusAnswer::None);
  // Only 84 7B 01 means ready.
  for (const Bytes& head : {Bytes{0x84, 0x7B, 0x02}, Bytes{0x84, 0x7A, 0x01}, Bytes{0x80, 0x7F, 0x01}}) {
    Bytes p(64, 0);
    std::copy(head.begin(), head.end(), p.begin());
    EXPECT_EQ(ParseStatus(p, 1), StatusAnswer::NotReady);
  }
}

TEST(Ch375Protocol, BlockValuesAreBigEndianUnsigned) {
  Bytes block(4096, 0);
  block[0] = 0x12, block[1] = 0x34;        // value 0
  block[2] = 0xFF, block[3] = 0xFE;        // value 1: unsigned
  block[4094] = 0x80, block[4095] = 0x01;  // value 2047
  std::array<double, kPixelCount> raw;
  raw.fill(-1);
  ASSERT_EQ(ParseBlock(block, raw), BlockStatus::Valid);
  EXPECT_EQ(raw[0], 0x1234);
  EXPECT_EQ(raw[1], 65534);
  EXPECT_EQ(raw[2], 0);
  EXPECT_EQ(raw[2047], 32769);

  std::vector<uint16_t> values(2048);
  for (int k = 0; k < 2048; ++k) values[static_cast<std::size_t>(k)] = static_cast<uint16_t>(k * 31 + 7);
  ASSERT_EQ(ParseBlock(BuildBlock(values), raw), BlockStatus::Valid);
  for (int k = 0; k < 2048; ++k) ASSERT_EQ(raw[static_cast<std::size_t>(k)], k * 31 + 7) << k;
}

TEST(Ch375Protocol, OnlyAWholeBlockIsUnpacked) {
  std::array<double, kPixelCount> raw;
  raw.fill(5);
  EXPECT_EQ(ParseBlock(Bytes(4095, 1), raw), BlockStatus::NeedMore);
  EXPECT_EQ(ParseBlock(Bytes(63 * 64, 1), raw), BlockStatus::NeedMore);
  EXPECT_EQ(ParseBlock(Bytes(4097, 1), raw), BlockStatus::Invalid);
  for (double v : raw) ASSERT_EQ(v, 5);
}

}  // namespace
}  // namespace kqb::tormix
