// Start frames of the tester/host board: the first three characters of a reception decide.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "app/engine/startframe.h"
#include "test_boards_fakes.h"

namespace kqb {
namespace {

TEST(StartFrame, FirstThreeCharactersTable) {
  struct Case {
    std::string bytes;
    StartFrame frame;
  } cases[] = {
      {"AON", StartFrame::AON},
      {"BON", StartFrame::BON},
      {"ASW", StartFrame::ASW},
      {"BSW", StartFrame::BSW},
      {"AONXYZ", StartFrame::AON},  // the rest is not used
      {"BSW\r\n", StartFrame::BSW},
      {"AO", StartFrame::None},
      {"N", StartFrame::None},
      {"", StartFrame::None},
      {"aon", StartFrame::None},  // case matters
      {" AON", StartFrame::None},
      {"XAON", StartFrame::None},
      {"SN:0001", StartFrame::None},
      {std::string("A\0N", 3), StartFrame::None},
      {"\xff\xfe\xfd", StartFrame::None},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStartFrame(c.bytes), c.frame) << c.bytes;
  EXPECT_EQ(StartFrameStation(StartFrame::AON), 1);
  EXPECT_EQ(StartFrameStation(StartFrame::BON), 2);
  EXPECT_EQ(StartFrameStation(StartFrame::ASW), 0);
  EXPECT_STREQ(StartFrameName(StartFrame::BSW), "BSW");
}

class StartFrameTakeTest : public ::testing::Test {
 protected:
  StartFrameTakeTest() : line_(clock_) { line_.ConnectAs("COM3"); }
  testing::FakeClock clock_;
  testing::ScriptLine line_;
  std::atomic<int> busy_{0};
};

TEST_F(StartFrameTakeTest, BusyLeavesTheCharactersForTheJob) {
  busy_ = 1;
  line_.Arrive(0, "3.05\t...");
  StartFrameTake t = TakeStartFrame(line_, busy_);
  EXPECT_FALSE(t.taken);
  EXPECT_EQ(busy_.load(), 1);
  EXPECT_EQ(line_.InputCount(), 8);
  EXPECT_EQ(line_.clears, 0);
}

TEST_F(StartFrameTakeTest, FrameKeepsBusySetForTheHandler) {
  line_.Arrive(0, "BONxx");
  StartFrameTake t = TakeStartFrame(line_, busy_);
  EXPECT_TRUE(t.taken);
  EXPECT_EQ(t.frame, StartFrame::BON);
  EXPECT_EQ(t.received, "BONxx");
  EXPECT_EQ(busy_.load(), 1);
  EXPECT_EQ(line_.clears, 0);
}

TEST_F(StartFrameTakeTest, SplitFrameStartsNothingAndTheNextFrameIsHandled) {
  line_.Arrive(0, "AO");
  StartFrameTake t = TakeStartFrame(line_, busy_);
  EXPECT_TRUE(t.taken);
  EXPECT_EQ(t.frame, StartFrame::None);
  EXPECT_EQ(busy_.load(), 0);
  EXPECT_EQ(line_.clears, 1);
  line_.Arrive(0, "N");
  EXPECT_EQ(TakeStartFrame(line_, busy_).frame, StartFrame::None);
  EXPECT_EQ(busy_.load(), 0);
  EXPECT_EQ(line_.clears, 2);
  line_.Arrive(0, "AON");
  EXPECT_EQ(TakeStartFrame(line_, busy_).frame, StartFrame::AON);
  EXPECT_EQ(busy_.load(), 1);
}

}  // namespace
}  // namespace kqb
