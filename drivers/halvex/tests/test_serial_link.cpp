#include <gtest/gtest.h>

#include "drivers/halvex/serial_link.h"
#include "drivers/halvex/serial_protocol.h"
#include "drivers/halvex/tests/fake_peer.h"

namespace kqb::halvex {
namespace {

using testing::ScopedFakeClock;
using testing::ScriptedSpectrometer;

struct LinkFixture : ::testing::Test {
  LinkFixture() {
    auto p = std::make_unique<ScriptedSpectrometer>();
    peer = p.get();
    link = std::make_unique<SerialLink>(std::move(p));
    peer->signal = [](int element, int) { return 1000.0 + element; };
  }
  ScopedFakeClock fake;
  ScriptedSpectrometer* peer;
  std::unique_ptr<SerialLink> link;
  std::array<double, kPixelCount> raw{};
};

TEST_F(LinkFixture, FrameArrivingInPiecesIsCollected) {
  ASSERT_EQ(link->OpenComPort(3), 0);
  EXPECT_EQ(peer->opens.back(), "COM3");
  peer->chunk = 97;
  EXPECT_EQ(link->RequestFrame(2, raw), 4098);
  EXPECT_EQ(peer->writes.at(0).bytes, StartCommand());
  EXPECT_EQ(raw[0], 1000);
  EXPECT_EQ(raw[2041], 1000 + 2041);
  EXPECT_EQ(raw[2046], 100);  // the held time
  EXPECT_LT(fake.clock.slept, 100);
}

TEST_F(LinkFixture, SilentSpectrometerTimesOutAndLeavesTheSpectrum) {
  raw.fill(-7);
  peer->silent = true;
  ASSERT_EQ(link->OpenComPort(3), 0);
  EXPECT_EQ(link->RequestFrame(1, raw), 0);
  EXPECT_GT(fake.clock.slept, kFrameTimeoutMs);
  EXPECT_LT(fake.clock.slept, kFrameTimeoutMs + 100);
  EXPECT_EQ(raw[0], -7);
}

TEST_F(LinkFixture, FrameOneByteShortIsTakenWhenNothingFollows) {
  peer->dropLastByte = true;
  peer->mode = 1;
  ASSERT_EQ(link->OpenComPort(3), 0);
  EXPECT_EQ(link->RequestFrame(1, raw), 2049);
  EXPECT_EQ(raw[0], 1000);
  EXPECT_EQ(raw[2047], 0);  // the last value lost its low byte (100 = 0x0064)
  EXPECT_GE(fake.clock.slept, kLastByteGraceMs);
  EXPECT_LT(fake.clock.slept, kFrameTimeoutMs);
}

TEST_F(LinkFixture, PortStatesAndBadModes) {
  // Not open: -1 for both calls; unknown frame mode: 0 at once, with no waiting.
  EXPECT_EQ(link->ComSend(StartCommand()), -1);
  EXPECT_EQ(link->ComReadFrame(2, raw), -1);
  ASSERT_EQ(link->OpenComPort(3), 0);
  EXPECT_EQ(link->ComReadFrame(0, raw), 0);
  EXPECT_EQ(link->ComReadFrame(4, raw), 0);
  EXPECT_EQ(fake.clock.slept, 0);
  // A port that cannot be opened, and port numbers that name none.
  EXPECT_EQ(link->OpenComPort(5), -1);
  EXPECT_FALSE(link->IsOpen());
  EXPECT_EQ(link->OpenComPort(0), -1);
  // No port object at all.
  SerialLink none(nullptr);
  EXPECT_EQ(none.OpenComPort(3), -1);
  EXPECT_EQ(none.ComSend("x"), -2);
  EXPECT_EQ(none.ComReadFrame(2, raw), -2);
  EXPECT_EQ(none.SendInteTime(3, 100), -1);
}

TEST_F(LinkFixture, SendInteTimeOpensSendsAndCloses) {
  EXPECT_EQ(link->SendInteTime(3, 1200), 0);
  ASSERT_EQ(peer->writes.size(), 1u);
  EXPECT_EQ(peer->writes[0].bytes, *SetTimeCommand(1200));
  EXPECT_EQ(peer->heldTime, 1200);
  EXPECT_FALSE(link->IsOpen());
  EXPECT_EQ(peer->closes, 1);
  // Failures: the port does not open, the write fails, the time does not fit the command.
  EXPECT_EQ(link->SendInteTime(4, 100), -1);
  peer->failWrites = true;
  EXPECT_EQ(link->SendInteTime(3, 100), -1);
  EXPECT_FALSE(link->IsOpen());
  peer->failWrites = false;
  const auto opens = peer->opens.size();
  EXPECT_EQ(link->SendInteTime(3, 70000), -1);
  EXPECT_EQ(peer->opens.size(), opens);
}

}  // namespace
}  // namespace kqb::halvex
