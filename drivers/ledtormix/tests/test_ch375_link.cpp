// The CH375 transport against a scripted chip: the calls of open and close, and the measurement exchange with
// its waits and failures (on a fake clock).
#include <gtest/gtest.h>

#include <numeric>

#include "drivers/ledtormix/ch375_link.h"
#include "drivers/ledtormix/tests/fake_chip.h"

namespace kqb::tormix {
namespace {

using testing::ScopedFakeClock;
using testing::ScriptedChip;
using Calls = std::vector<std::string>;
using Raw = std::array<double, kPixelCount>;

TEST(Ch375Open, OpensIndexZeroWithTimeOutsAndBufferedUpload) {
  ScriptedChip chip;
  Ch375Link link(chip.Api());
  EXPECT_FALSE(link.Opened());
  EXPECT_EQ(link.Open(), kOk);
  EXPECT_TRUE(link.Opened());
  EXPECT_EQ(chip.calls, (Calls{"notify 0 '' none", "open 0", "timeout 0 3000 3000", "bufupload 0 1"}));
  chip.calls.clear();
  EXPECT_EQ(link.Close(), kOk);
  EXPECT_EQ(chip.calls, (Calls{"bufupload 0 0", "close 0"}));
  // The opened flag stays: a second close repeats both calls.
  chip.calls.clear();
  EXPECT_EQ(link.Close(), kOk);
  EXPECT_EQ(chip.calls, (Calls{"bufupload 0 0", "close 0"}));
}

TEST(Ch375Open, FailuresLeaveNothingOpenAndCloseMakesNoCalls) {
  {
    ScriptedChip chip;
    chip.notifyResult = 0;
    Ch375Link link(chip.Api());
    EXPECT_EQ(link.Open(), kNotifyFailed);
    EXPECT_EQ(chip.calls, (Calls{"notify 0 '' none"}));
    chip.calls.clear();
    EXPECT_EQ(link.Close(), kOk);
    EXPECT_TRUE(chip.calls.empty());
  }
  for (intptr_t handle : {intptr_t{0}, intptr_t{-1}}) {
    ScriptedChip chip;
    chip.handle = handle;
    Ch375Link link(chip.Api());
    EXPECT_EQ(link.Open(), kOpenFailed) << handle;
    EXPECT_EQ(chip.calls, (Calls{"notify 0 '' none", "open 0"}));
    EXPECT_FALSE(link.Opened());
    chip.calls.clear();
    EXPECT_EQ(link.Close(), kOk);
    EXPECT_TRUE(chip.calls.empty());
  }
}

class Exchange : public ::testing::Test {
 protected:
  Exchange() : link(chip.Api()) {
    std::iota(chip.values.begin(), chip.values.end(), uint16_t{100});
    raw.fill(-1);
  }
  ScopedFakeClock clock;
  ScriptedChip chip;
  Ch375Link link;
  Raw raw;
};

TEST_F(Exchange, BytesAndCallsOfOneMeasurement) {
  chip.notReadyAnswers = 2;
  ASSERT_EQ(link.ReadSpectrum(300, raw), kOk);
  EXPECT_EQ(chip.writes, (Calls{"83 7C 01 2D", "84 7B", "84 7B", "84 7B", "85 7A", "80 7F"}));
  // Buffered upload before every status command and again after 85 7A.
  EXPECT_EQ(chip.calls, (Calls{"bufupload 0 1", "bufupload 0 1", "bufupload 0 1", "bufupload 0 1"}));
  // 10 ms between the set-time command and the first status command.
  EXPECT_GE(chip.writeTimes[1] - chip.writeTimes[0], 10);
  for (int k = 0; k < 2048; ++k) ASSERT_EQ(raw[static_cast<std::size_t>(k)], 100 + k) << k;
}

TEST_F(Exchange, TheLastOfSeveralWaitingPacketsAnswers) {
  chip.statusPackets = 3;  // two stale answers before the current one, which is ready
  ASSERT_EQ(link.ReadSpectrum(100, raw), kOk);
  EXPECT_EQ(chip.statusWrites, 1);
}

TEST_F(Exchange, NoReadyAnswerWithinTwoThousandTimesTheTime) {
  chip.notReadyAnswers = -1;
  const long long begin = clock.clock.now;
  EXPECT_EQ(link.ReadSpectrum(10, raw), kNotReady);
  // The poll runs until 2000 x 10 ms have passed since the 10 ms settle, pausing between polls.
  EXPECT_EQ(clock.clock.now - begin, 10 + 20000 + 1);
  EXPECT_GT(chip.statusWrites, 1000);
  EXPECT_LE(chip.statusWrites, 20001);
  EXPECT_EQ(std::count(chip.writes.begin(), chip.writes.end(), "80 7F"), 0);
  EXPECT_EQ(raw[0], -1);
}

TEST_F(Exchange, WriteFailures) {
  chip.failWrites = {kSetTime};
  EXPECT_EQ(link.ReadSpectrum(100, raw), kSetTimeFailed);
  EXPECT_EQ(chip.writes, (Calls{"83 7C 00 64"}));

  chip.writes.clear();
  EXPECT_EQ(link.ReadSpectrum(65280, raw), kSetTimeFailed);  // a time the command cannot carry: nothing sent
  EXPECT_TRUE(chip.writes.empty());

  chip.failWrites = {kRead};
  EXPECT_EQ(link.ReadSpectrum(100, raw), kReadCommandFailed);
  EXPECT_EQ(chip.writes.back(), "80 7F");

  // The status and after-ready writes are not examined.
  chip.failWrites = {kAfterReady};
  chip.writes.clear();
  EXPECT_EQ(link.ReadSpectrum(100, raw), kOk);
  EXPECT_EQ(raw[5], 105);
}

TEST_F(Exchange, ABlockOnePacketShortIsNeverRead) {
  chip.blockPackets = 63;
  ASSERT_EQ(link.ReadSpectrum(100, raw), kNoBlock);
  EXPECT_EQ(chip.reads, 1);  // the status answer only
  EXPECT_GT(chip.queries, 100);
  EXPECT_EQ(raw[0], -1);
}

TEST_F(Exchange, TheBlockWaitLastsThreeHundredMilliseconds) {
  chip.blockPackets = 0;
  const long long begin = clock.clock.now;
  ASSERT_EQ(link.ReadSpectrum(0, raw), kNoBlock);
  // 10 ms settle, one poll (ready at once), then the block wait up to 300 ms and the tick past it.
  EXPECT_EQ(chip.writeTimes.back() - begin, 10);
  EXPECT_EQ(clock.clock.now - begin, 10 + 300 + 1);
}

TEST_F(Exchange, AFailedBlockReadGoesOnWaiting) {
  chip.failBlockReads = 2;
  ASSERT_EQ(link.ReadSpectrum(100, raw), kOk);
  EXPECT_EQ(raw[2047], 100 + 2047);

  // A result whose low byte is 0 is a failed read.
  chip.readResult = 0x100;
  raw.fill(-1);
  EXPECT_EQ(link.ReadSpectrum(1, raw), kNotReady);
  EXPECT_EQ(raw[0], -1);
}

}  // namespace
}  // namespace kqb::tormix
