// Board protocols against scripted lines on a virtual clock: command texts, reply parses, polling and time-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "app/engine/boards.h"
#include "platform/numbers.h"
#include "test_boards_fakes.h"

namespace kqb {
namespace {

using testing::DefaultConfig;
using testing::FakeClock;
using testing::RecordingHost;
using testing::ScriptLine;

// ---- Number form and command texts ----

TEST(BoardsFormat, TesterNumberFormTable) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {30, "30"},
      {0.02, "0.02"},
      {double(5.1f), "5.09999990463257"},  // a single widened to double, 15 significant digits
      {5, "5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {-2.5, "-2.5"},
      {0, "0"},
      {0.00005, "0.00005"},  // fixed down to 0.00001, unlike printf's %g
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {0.00000015, "1.5E-7"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {double(0.1f) / 1000.0, "0.000100000001490116"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTesterNumber(c.v), c.text) << c.v;
}

TEST(BoardsFormat, TesterCommandTexts) {
  EXPECT_EQ(TestCurrentCommand(20.0f), ":DACI 0.02;");
  EXPECT_EQ(TestCurrentCommand(350.0f), ":DACI 0.35;");
  EXPECT_EQ(ReverseVoltageCommand(5.1f), ":LVRW 5.09999990463257;");
  EXPECT_EQ(ReverseVoltageCommand(5.0f), ":LVRW 5;");
  EXPECT_EQ(VoltageLimitCommand(30.0), ":LVFW 30;");
  EXPECT_EQ(VoltageLimitCommand(3.6), ":LVFW 3.6;");
  EXPECT_EQ(ForwardDelayCommand(4), ":TVFW 4;");
  EXPECT_EQ(ReverseDelayCommand(20), ":PTRW 20;");
  EXPECT_EQ(LeakageSwitchCommand(true), ":MUAW!;");
  EXPECT_EQ(LeakageSwitchCommand(false), ":MUBW!;");
  EXPECT_EQ(std::string(kTesterIdentify), ":SN?;");
}

TEST(BoardsFormat, LightingTimeTable) {
  struct Case {
    float shiJian;
    int shijian1, jifentime, avg;
    bool leakage;
    const char* text;
  } cases[] = {
      {180, 50, 50, 2, false, ":PTMW 330;"},  // the defaults
      {180, 50, 20, 2, true, ":PTMW 320;"},
      {180.5f, 0, 0, 1, false, ":PTMW 180;"},  // the light delay rounds halves to even
      {181.5f, 0, 0, 1, false, ":PTMW 182;"},
      {100, 10, 100, 3, true, ":PTMW 460;"},
      // Numbers of a damaged settings file: the sum is held to the int range instead of overflowing.
      {30, 2147483000, 2000000000, 3, false, ":PTMW 2147483647;"},
      {-30, -2147483000, 2000000000, -3, false, ":PTMW -2147483648;"},
      {1e20f, 0, 0, 1, false, ":PTMW 2147483647;"},
  };
  for (const auto& c : cases) {
    TConfigPara s = DefaultConfig();
    s.ShiJian = c.shiJian;
    s.shijian1 = c.shijian1;
    s.jifentime = c.jifentime;
    s.AVG = c.avg;
    EXPECT_EQ(LightingTimeCommand(s, c.leakage), c.text);
  }
}

TEST(BoardsFormat, ReplyTimeoutOfDamagedSettingsDoesNotOverflow) {
  TConfigPara s = DefaultConfig();
  s.ShiJian = 1e30f;
  s.jifentime = 2147483647;
  s.AVG = 2147483647;
  EXPECT_EQ(TesterReplyTimeoutMs(s), 2147483647LL + 500 + 2147483647LL * 2147483647LL);
}

TEST(BoardsFormat, RelayCommandBytes) {
  EXPECT_EQ(RelayOpenCommand(3, 3), std::string("open 3+3\r\n"));
  EXPECT_EQ(RelayOpenCommand(23, 43), std::string("open 23+43\r\n"));
  EXPECT_EQ(RelayCloseAllCommand(), std::string("close all\r\n"));
  EXPECT_TRUE(RelayReplyMatches("OKKQB-R8\r\n"));
  EXPECT_TRUE(RelayReplyMatches("xxKQB-R8"));
  EXPECT_FALSE(RelayReplyMatches("OKKQB-R7\r\n"));
  EXPECT_FALSE(RelayReplyMatches("KQB-R8\r\n"));
  EXPECT_FALSE(RelayReplyMatches("OKKQB-R"));
}

// ---- The tester board's electrical reply ----

// Forward-voltage text, TAB, 15 characters, 4 status characters (and optionally padding).
std::string Reply(const std::string& vf, const std::string& status, const std::string& leakage = "",
                  const std::string& pad = "") {
  std::string head = leakage.empty() ? vf : leakage + "\r\n" + vf;
  return head + "\t" + std::string(15, '0') + status + pad;
}

TEST(BoardsTesterReply, ParseTable) {
  struct Case {
    const char* name;
    std::string text;
    bool leakage;
    int station;
    bool ok;
    double vf, leakageA;
    int fixture;
  } cases[] = {
      {"plain", Reply("3.0512", "AKBK"), false, 1, true, 3.0512, 0, 1},
      {"station 1 out", Reply("3.0512", "ALBK"), false, 1, true, 3.0512, 0, -1},
      {"station 2 sees only its own pair", Reply("3.0512", "ALXK"), false, 2, true, 3.0512, 0, 1},
      {"station 2 out", Reply("3.0512", "AKBL"), false, 2, true, 3.0512, 0, -2},
      {"station 1 ignores BL", Reply("3.0512", "AKBL"), false, 1, true, 3.0512, 0, 1},
      {"both out, station 2", Reply("3.0512", "ALBL"), false, 2, true, 3.0512, 0, -2},
      {"both out, station 1", Reply("3.0512", "ALBL"), false, 1, true, 3.0512, 0, -1},
      {"leakage", Reply("3.1", "AKBK", "1.5E-07"), true, 1, true, 3.1, 1.5e-7, 1},
      {"negative leakage kept for the caller", Reply("2.9", "AKBK", "-1.2E-07"), true, 1, true, 2.9, -1.2e-7, 1},
      {"padded number fields", Reply(" 3.25 ", "AKBK", " 2E-6"), true, 1, true, 3.25, 2e-6, 1},
      {"status beyond the end", "3.0\t0000AL", false, 1, true, 3.0, 0, 1},
      {"vf not a number", Reply("3,05", "AKBK"), false, 1, false, 0, 0, 1},
      {"vf empty", Reply("", "ALBK"), false, 1, false, 0, 0, 1},
      {"no TAB", std::string(40, '3'), false, 1, false, 0, 0, 1},
      {"leakage without CR", "1.5E-07" + Reply("3.1", "AKBK"), true, 1, false, 0, 0, 1},
      {"leakage not a number", Reply("3.1", "AKBK", "ERR"), true, 1, false, 0, 0, 1},
      {"vf infinite", Reply("inf", "AKBK"), false, 1, false, 0, 0, 1},
      {"binary garbage", std::string("\x01\xff\t\x80", 4) + std::string(40, '\xfe'), false, 1, false, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TesterReply r = ParseTesterReply(c.text, c.leakage, c.station);
    EXPECT_EQ(r.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(r.vf, c.vf);
    EXPECT_DOUBLE_EQ(r.leakageA, c.leakageA);
    EXPECT_EQ(r.fixture, c.fixture);
  }
}

class BoardsWithLines : public ::testing::Test {
 protected:
  BoardsWithLines()
      : testerProbe_(clock_),
        relayProbe_(clock_),
        tester_(clock_),
        relay_(clock_),
        boards_(&testerProbe_, &relayProbe_, &tester_, &relay_, host_, testing::ChineseTexts(), &clock_) {
    boards_.SetLogSink(host_.LogSink());
    tester_.ConnectAs("COM3");
    relay_.ConnectAs("COM5");
  }
  long long Elapsed(long long since) { return clock_.NowMs() - since; }

  FakeClock clock_;
  RecordingHost host_;
  ScriptLine testerProbe_, relayProbe_, tester_, relay_;
  Boards boards_;
  TConfigPara s_ = DefaultConfig();
};

TEST_F(BoardsWithLines, ReadElectricalLeakageFactorAndOffset) {
  struct Case {
    const char* leakageText;
    double kldl, ldloffset;
    float expected;
  } cases[] = {
      {"-1.2E-07", 1, 0.2, 0.2f},  // negative becomes 0 before the factor
      {"1.5E-07", 1, 0, 0.15f},
      {"1.5E-07", 2, 0, 0.3f},
      {"1.5E-07", 1, -1, 0.0f},  // a negative result becomes 0
  };
  host_.leakage = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leakageText);
    s_.kldl = c.kldl;
    s_.ldloffset = c.ldloffset;
    s_.testdl = 25;
    tester_.Arrive(30, Reply("3.05", "AKBK", c.leakageText, std::string(20, ' ')));
    ElectricalValues v;
    EXPECT_EQ(boards_.ReadElectrical(s_, v), 1);
    EXPECT_NEAR(v.leakage, c.expected, 1e-6);
    EXPECT_FLOAT_EQ(v.vf, 3.05f);
    EXPECT_FLOAT_EQ(v.current, 25.0f);  // the board does not report the current
  }
}

TEST_F(BoardsWithLines, ReadElectricalWaitsForTheWholeReplyAcrossReads) {
  const std::string text = Reply("3.0512", "AKBK", "", std::string(10, ' '));  // 36 characters
  ASSERT_GE(text.size(), 35u);
  tester_.Arrive(10, text.substr(0, 20));
  tester_.Arrive(40, text.substr(20));
  const long long t0 = clock_.NowMs();
  ElectricalValues v;
  EXPECT_EQ(boards_.ReadElectrical(s_, v), 1);
  EXPECT_FLOAT_EQ(v.vf, 3.0512f);
  EXPECT_EQ(Elapsed(t0), 40);
  EXPECT_EQ(tester_.InputCount(), 0);
}

TEST_F(BoardsWithLines, ReadElectricalTimesOutOnShortReply) {
  s_.ShiJian = 180;
  s_.jifentime = 20;
  s_.AVG = 2;
  tester_.Arrive(5, std::string(34, '1'));
  const long long t0 = clock_.NowMs();
  ElectricalValues v;
  v.vf = 9;
  EXPECT_EQ(boards_.ReadElectrical(s_, v), 0);
  EXPECT_EQ(Elapsed(t0), 180 + 500 + 40 + 1);  // gives up once more than the time-out has passed
  EXPECT_EQ(v.vf, 0.0f);
  EXPECT_EQ(v.leakage, 0.0f);
  EXPECT_FLOAT_EQ(v.current, 20.0f);
  EXPECT_EQ(tester_.InputCount(), 34);  // not read
}

TEST_F(BoardsWithLines, ReadElectricalTimeOutStillAppliesLeakageOffset) {
  host_.leakage = true;
  s_.ldloffset = 0.5;
  ElectricalValues v;
  EXPECT_EQ(boards_.ReadElectrical(s_, v), 0);
  EXPECT_FLOAT_EQ(v.leakage, 0.5f);
}

TEST_F(BoardsWithLines, ReadElectricalUnreadableReplyIsNoReading) {
  host_.leakage = true;
  s_.ldloffset = 0.25;
  tester_.Arrive(3, Reply("ERR", "ALBK", "1.0E-06", std::string(20, '#')));
  ElectricalValues v;
  EXPECT_EQ(boards_.ReadElectrical(s_, v), kElectricalUnreadable);
  EXPECT_EQ(v.vf, 0.0f);
  EXPECT_FLOAT_EQ(v.leakage, 0.25f);  // the leakage of an unread reply is not taken
  ASSERT_EQ(host_.logs.size(), 1u);
  EXPECT_NE(host_.logs[0].find("unreadable"), std::string::npos);
}

TEST_F(BoardsWithLines, ReadElectricalFixtureOut) {
  for (int station : {1, 2}) {
    s_.Station = station;
    tester_.Arrive(1, Reply("3.0", station == 1 ? "ALBK" : "AKBL", "", std::string(12, ' ')));
    ElectricalValues v;
    EXPECT_EQ(boards_.ReadElectrical(s_, v), -station);
  }
}

// The board answers the leakage switch once the lighting time it was programmed with has passed. After the
// automatic integration-time search has lowered the time, the settings' time-out (light delay + 500 + time x AVG)
// is shorter than that: the reply is still awaited for the lighting time programmed.
TEST_F(BoardsWithLines, ReplyIsAwaitedForTheLightingTimeTheBoardWasProgrammedWith) {
  s_.ShiJian = 180;
  s_.shijian1 = 50;
  s_.jifentime = 500;
  s_.AVG = 2;
  boards_.SendTimings(s_);
  ASSERT_EQ(tester_.writes.at(0).bytes, ":PTMW 1230;");
  EXPECT_EQ(boards_.ProgrammedLightingMs(), 1230);
  s_.jifentime = 20;  // lowered by the search: the settings' time-out is now 180 + 500 + 40
  tester_.responder = [](ScriptLine& l, const std::string& w) {
    if (w == ":MUBW!;") l.Arrive(1230, "3.051200000000\t0.020000000000\tAKBK\r\n");
  };
  boards_.SendLeakageSwitch();
  ElectricalValues v;
  EXPECT_EQ(boards_.ReadElectrical(s_, v), kElectricalRead);
  EXPECT_FLOAT_EQ(v.vf, 3.0512f);
}

// Positions of successive runs, each switched, measured for 300 ms, then read; the next switch follows 20 ms after
// the read, and a run starts runGapMs after the one before ended (the job's end takes the replies waiting then).
// The board answers each switch after the delay a case names (-1: never); its reply carries the switch's number
// (3.01 V for the first), so a reply recorded for another position shows. Each position takes its own reply or
// fails, never another's, whichever order and whichever run the replies arrive in.
struct TesterRunCase {
  const char* name;
  std::vector<std::vector<int>> runs;  // per run, per switch: ms after it; -1 for none
  std::vector<std::vector<int>> results;
  int runGapMs = 20;
};

class TesterRuns : public BoardsWithLines {
 protected:
  static constexpr int kLighting = 680, kMeasureMs = 300, kGapMs = 20;
  void Play(const TesterRunCase& c) {
    SCOPED_TRACE(c.name);
    Boards boards(&testerProbe_, &relayProbe_, &tester_, &relay_, host_, testing::ChineseTexts(), &clock_);
    boards.SetLogSink(host_.LogSink());
    s_.ShiJian = 180;
    s_.shijian1 = 0;
    s_.jifentime = 250;
    s_.AVG = 2;
    boards.SendTimings(s_);  // lighting time 680
    ASSERT_EQ(boards.ProgrammedLightingMs(), kLighting);
    s_.jifentime = 20;  // lowered by the search: the settings' time-out alone would be 720
    std::vector<int> delays;
    for (const auto& run : c.runs) delays.insert(delays.end(), run.begin(), run.end());
    std::size_t switches = 0;
    tester_.responder = [&](ScriptLine& l, const std::string& w) {
      if (w != ":MUBW!;") return;
      const std::size_t k = switches++;
      if (k < delays.size() && delays[k] >= 0)
        l.Arrive(delays[k], FormatC("3.%02zu0000000000\t0.020000000000\tAKBK\r\n", k + 1));
    };
    std::size_t k = 0;
    for (std::size_t run = 0; run < c.runs.size(); ++run) {
      if (run > 0) clock_.SleepMs(c.runGapMs);
      for (std::size_t p = 0; p < c.runs[run].size(); ++p, ++k) {
        SCOPED_TRACE("run " + std::to_string(run + 1) + " position " + std::to_string(p + 1));
        boards.SendLeakageSwitch();
        clock_.SleepMs(kMeasureMs);
        ElectricalValues v;
        const int want = c.results.at(run).at(p);
        EXPECT_EQ(boards.ReadElectrical(s_, v), want);
        EXPECT_FLOAT_EQ(v.vf, want == kElectricalRead ? 3.0f + 0.01f * float(k + 1) : 0.0f)
            << "another position's value";
        clock_.SleepMs(kGapMs);
      }
      boards.AccountForWaitingReplies();  // the end of a run
    }
    tester_.responder = nullptr;
    clock_.SleepMs(20000);  // every reply still to come is in
    tester_.ClearBuffer();
    host_.logs.clear();
  }
};

TEST_F(TesterRuns, EachPositionTakesOnlyItsOwnReplyWhateverTheOrderOfArrival) {
  const int R = kElectricalRead, T = kElectricalTimeout, A = kElectricalAmbiguous, L = kLighting;
  // A reply awaited in vain ends its read 1180 ms after its switch; the next switch goes out 1200 ms after it and
  // its reply is due 1880 ms after the first. The first position of each case answers on time, which tells how
  // long the board takes.
  const TesterRunCase cases[] = {
      {"every reply on time", {{L, L, L, L}}, {{R, R, R, R}}},
      {"a late reply that comes before the next switch", {{L, 1190, L}}, {{R, T, R}}},
      {"1500 late: it comes while the next position waits for its own", {{L, L + 1500, L, L}}, {{R, T, R, R}}},
      {"4000 late: it comes three positions later; those between cannot be told",
       {{L, L + 4000, L, L, L, L}},
       {{R, T, A, A, R, R}}},
      {"late, arriving 120 ms after the next position's own", {{L, 1880 + 120, L}}, {{R, T, R, R}}},
      {"late, arriving 120 ms before the next position's own", {{L, 1880 - 120, L}}, {{R, T, R, R}}},
      {"late, arriving when the next one's is due: neither is taken", {{L, 1880 + 10, L}}, {{R, T, A, R}}},
      {"a board that turns 2000 late", {{L, L + 2000, L + 2000, L + 2000}}, {{R, T, A, A}}},
      // The count stays one short until the owed reply is given up 10 s after it began to be owed.
      {"a switch never answered", {{L, -1, L, L, L, L, L, L, L, L, L}}, {{R, T, A, A, A, A, A, A, A, A, R}}},
      // The runs below end with a reply still owed: it comes during the next run.
      {"late 4000 in the last position: it comes before the next run's own reply",
       {{L, L + 4000}, {L, L}},
       {{R, T}, {R, R}},
       3400},
      {"late 4000 in the last position: it comes after the next run's own reply",
       {{L, L + 4000}, {L, L}},
       {{R, T}, {R, R}},
       2680},
      {"late 4000 in the last position: it comes when the next run's own is due",
       {{L, L + 4000}, {L, L}},
       {{R, T}, {A, R}},
       2790},
      {"a run whose only position is late, then a run", {{L + 4000}, {L, L}}, {{T}, {A, R}}, 3400},
  };
  for (const TesterRunCase& c : cases) Play(c);
}

// The board takes 190 ms longer than the lighting time it was programmed with: its latency is learnt from the
// replies taken while nothing was owed, so a late reply is not mistaken for a position's own.
TEST_F(TesterRuns, ABoardSlowerThanItsLightingTimeIsTimedByItsOwnReplies) {
  const int R = kElectricalRead, T = kElectricalTimeout, A = kElectricalAmbiguous, B = kLighting + 190;
  const TesterRunCase cases[] = {
      {"first position 1500 late: nothing learnt yet", {{B + 1500, B, B, B}}, {{T, A, R, R}}},
      {"second position 1500 late", {{B, B + 1500, B, B, B}}, {{R, T, R, R, R}}},
      {"second position late, arriving when the third's is due", {{B, B + 1380, B, B}}, {{R, T, A, R}}},
  };
  for (const TesterRunCase& c : cases) Play(c);
}

TEST_F(BoardsWithLines, TwoRepliesArrivingTogetherCannotBeToldApart) {
  tester_.Arrive(5, "2.900000000000\t0.020000000000\tAKBK\r\n3.100000000000\t0.020000000000\tAKBK\r\n");
  ElectricalValues v;
  EXPECT_EQ(boards_.ReadElectrical(s_, v), kElectricalAmbiguous);
  EXPECT_EQ(v.vf, 0.0f);
  ASSERT_FALSE(host_.logs.empty());
  EXPECT_NE(host_.logs.back().find("none is taken"), std::string::npos) << host_.logs.back();
}

TEST_F(BoardsWithLines, ReadElectricalOtherSupplyKinds) {
  struct Supply : ExternalSupply {
    bool Open(const TConfigPara&) override { return true; }
    int SetTestCurrent(const TConfigPara&) override { return 1; }
    int ReadElectrical(const TConfigPara&, ElectricalValues& out) override {
      out.vf = 2.5f;
      return 1;
    }
    void SetOutput(bool) override {}
  } supply;
  s_.dianyuan = 3;
  ElectricalValues v;
  EXPECT_EQ(boards_.ReadElectrical(s_, v), 0);  // no supply attached
  EXPECT_EQ(boards_.SetTestCurrent(s_), 0);
  boards_.SetExternalSupply(&supply);
  EXPECT_EQ(boards_.ReadElectrical(s_, v), 1);
  EXPECT_FLOAT_EQ(v.vf, 2.5f);
  EXPECT_EQ(boards_.SetTestCurrent(s_), 1);
  s_.dianyuan = 7;
  EXPECT_EQ(boards_.SetTestCurrent(s_), 0);
  EXPECT_TRUE(tester_.writes.empty());
}

// ---- Tester commands ----

TEST_F(BoardsWithLines, TimingsGoOutHundredMillisecondsApart) {
  host_.leakage = true;
  s_.ShiJian = 180;
  s_.shijian1 = 50;
  s_.jifentime = 20;
  s_.AVG = 2;
  const long long t0 = clock_.NowMs();
  boards_.SendTimings(s_);
  ASSERT_EQ(tester_.writes.size(), 3u);
  EXPECT_EQ(tester_.writes[0].bytes, ":PTMW 320;");
  EXPECT_EQ(tester_.writes[1].bytes, ":TVFW 4;");
  EXPECT_EQ(tester_.writes[2].bytes, ":PTRW 20;");
  EXPECT_EQ(tester_.writes[0].at - t0, 0);
  EXPECT_EQ(tester_.writes[1].at - t0, 100);
  EXPECT_EQ(tester_.writes[2].at - t0, 200);
  EXPECT_EQ(tester_.clears, 3);  // every command clears the buffers first
}

TEST_F(BoardsWithLines, SupplyKindDecidesWhatReachesTheTester) {
  s_.testdl = 20;
  s_.fdy = 5.1f;
  EXPECT_EQ(boards_.SendVoltageLimit(s_), 1);
  boards_.SendReverseVoltage(s_);
  EXPECT_EQ(boards_.SetTestCurrent(s_), 1);
  host_.leakage = true;
  boards_.SendLeakageSwitch();
  host_.leakage = false;
  boards_.SendLeakageSwitch();
  s_.dianyuan = 2;
  EXPECT_EQ(boards_.SendVoltageLimit(s_), 1);
  boards_.SendReverseVoltage(s_);
  std::vector<std::string> sent;
  for (const auto& w : tester_.writes) sent.push_back(w.bytes);
  EXPECT_EQ(sent,
            (std::vector<std::string>{":LVFW 30;", ":LVRW 5.09999990463257;", ":DACI 0.02;", ":MUAW!;", ":MUBW!;"}));
}

TEST_F(BoardsWithLines, TesterCommandsOnClosedPortRaise) {
  tester_.Close();
  EXPECT_THROW(boards_.SendLeakageSwitch(), SerialPortError);
  EXPECT_THROW(boards_.SendTimings(s_), SerialPortError);
  EXPECT_THROW(boards_.SetTestCurrent(s_), SerialPortError);
  Boards noTester(nullptr, nullptr, nullptr, nullptr, host_, testing::ChineseTexts(), &clock_);
  EXPECT_THROW(noTester.SendVoltageLimit(s_), SerialPortError);
  ElectricalValues v;
  EXPECT_EQ(noTester.ReadElectrical(s_, v), 0);  // nothing to read: a time-out
}

// ---- Serial send routine ----

TEST_F(BoardsWithLines, SendPortTextReportsMissingOrClosedPort) {
  boards_.SendPortText(&relay_, "as it stands\r");
  ASSERT_EQ(relay_.writes.size(), 1u);
  EXPECT_EQ(relay_.writes[0].bytes, "as it stands\r");
  boards_.SendPortText(nullptr, "x");
  relay_.Close();
  boards_.SendPortText(&relay_, "x");
  EXPECT_EQ(relay_.writes.size(), 1u);
  ASSERT_EQ(host_.panels.size(), 2u);
  EXPECT_EQ(host_.panels[0], std::make_pair(1, std::string("串口未创建")));
  EXPECT_EQ(host_.panels[1], std::make_pair(1, std::string("串口未打开")));
  Boards english(nullptr, nullptr, nullptr, nullptr, host_, testing::EnglishTexts(), &clock_);
  english.SendPortText(nullptr, "x");
  EXPECT_EQ(host_.panels.back().second, "serial port is not created");
}

// ---- Relay board ----

TEST_F(BoardsWithLines, SwitchRelayStationTwoRaisesBothChannels) {
  s_.Station = 2;
  s_.num1 = 20;
  s_.RelayPlus = {1, 2, 3};
  s_.RelayMinus = {21, 22, 23};
  relay_.responder = [](ScriptLine& l, const std::string&) { l.Arrive(5, "OKKQB-R8\r\n"); };
  const long long t0 = clock_.NowMs();
  EXPECT_EQ(boards_.SwitchRelay(s_, 3), 1);
  EXPECT_EQ(Elapsed(t0), 20);  // judged at the first poll
  ASSERT_EQ(relay_.writes.size(), 1u);
  EXPECT_EQ(relay_.writes[0].bytes, "open 23+43\r\n");
  s_.Station = 1;
  EXPECT_EQ(boards_.SwitchRelay(s_, 3), 1);
  EXPECT_EQ(relay_.writes[1].bytes, "open 3+23\r\n");
  EXPECT_EQ(boards_.SwitchRelay(s_, 0), 1);
  EXPECT_EQ(relay_.writes[2].bytes, "close all\r\n");
  EXPECT_TRUE(host_.status.empty());
}

TEST_F(BoardsWithLines, SwitchRelayReplyTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> reply;  // (delay ms, bytes)
    int result;
    long long elapsed;
    bool failText;
  } cases[] = {
      {"one read", {{5, "OKKQB-R8\r\n"}}, 1, 20, false},
      {"exactly eight characters", {{1, "OKKQB-R8"}}, 1, 20, false},
      {"other model", {{5, "OKKQB-R7\r\n"}}, 0, 20, true},
      {"silence", {}, 0, 1020, false},
      {"too short", {{5, "OK\r\n"}}, 0, 1020, false},
      {"just in time", {{1010, "OKKQB-R8\r\n"}}, 1, 1020, false},  // the last poll reads before the time check
      {"late", {{1030, "OKKQB-R8\r\n"}}, 0, 1020, false},
  };
  s_.RelayPlus = {4};
  s_.RelayMinus = {4};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.status.clear();
    relay_.responder = [&c](ScriptLine& l, const std::string&) {
      for (const auto& [delay, bytes] : c.reply) l.Arrive(delay, bytes);
    };
    const long long t0 = clock_.NowMs();
    EXPECT_EQ(boards_.SwitchRelay(s_, 1), c.result);
    EXPECT_EQ(Elapsed(t0), c.elapsed);
    EXPECT_EQ(host_.status, c.failText ? std::vector<std::string>{"点亮失败"} : std::vector<std::string>{});
    relay_.ClearBuffer();
    clock_.SleepMs(2000);  // let any late bytes land before the next case clears them
  }
}

// A reply the serial line delivers in two pieces counts as switched: the characters read after the command are
// gathered until the eight the model string needs are in (see app/engine/README.md, relay replies).
TEST_F(BoardsWithLines, RelayReplySplitOverTwoReadsCountsAsSwitched) {
  s_.RelayPlus = {4};
  s_.RelayMinus = {4};
  const std::vector<std::vector<std::pair<int, std::string>>> splits = {
      {{5, "OK"}, {30, "KQB-R8\r\n"}},            // two characters first, the rest 20 ms later
      {{5, "OKKQ"}, {25, "B-"}, {45, "R8\r\n"}},  // three pieces
  };
  for (const auto& pieces : splits) {
    host_.status.clear();
    relay_.responder = [&pieces](ScriptLine& l, const std::string&) {
      for (const auto& [delay, bytes] : pieces) l.Arrive(delay, bytes);
    };
    EXPECT_EQ(boards_.SwitchRelay(s_, 1), 1);
    EXPECT_TRUE(host_.status.empty());
  }
  // A piece with another model is still refused once the eight characters are in.
  relay_.responder = [](ScriptLine& l, const std::string&) {
    l.Arrive(5, "OK");
    l.Arrive(30, "KQB-R7\r\n");
  };
  EXPECT_EQ(boards_.SwitchRelay(s_, 1), 0);
  EXPECT_EQ(host_.status, std::vector<std::string>{"点亮失败"});
}

// The relay board answers its commands in order, each reply alike: a board busy with a late command answers the
// next one only after it. A reply later than the 1000 ms poll answers the late command, never the next one: a
// position counts as switched only once its own reply is in.
TEST_F(BoardsWithLines, ALateRelayReplyNeverConfirmsTheNextSwitch) {
  struct Case {
    const char* name;
    std::vector<int> delays;  // per command, ms the board takes for it; -1 for no reply
    std::vector<int> results;
  };
  const Case cases[] = {
      {"first 1500 late", {1500, 5, 5}, {0, 1, 1}},
      {"first 2500 late: two commands go out before its reply", {2500, 5, 5, 5}, {0, 0, 1, 1}},
      {"every reply 1500 late", {1500, 1500, 1500}, {0, 0, 0}},
      // The count stays one short until the owed reply is given up, 5 s after replies began to be owed.
      {"first never answered", {-1, 5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 1, 1}},
      {"on time", {5, 5, 5}, {1, 1, 1}},
  };
  s_.RelayPlus = {1, 2, 3, 4, 5, 6, 7};
  s_.RelayMinus = {1, 2, 3, 4, 5, 6, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boards boards(&testerProbe_, &relayProbe_, &tester_, &relay_, host_, testing::ChineseTexts(), &clock_);
    boards.SetLogSink(host_.LogSink());
    std::vector<long long> repliedAt;  // when each command's reply arrives, -1 for none
    long long busyUntil = 0;
    relay_.responder = [&](ScriptLine& l, const std::string&) {
      const std::size_t k = repliedAt.size();
      const int d = k < c.delays.size() ? c.delays[k] : -1;
      if (d < 0) {
        repliedAt.push_back(-1);
        return;
      }
      busyUntil = std::max(busyUntil, clock_.NowMs()) + d;
      repliedAt.push_back(busyUntil);
      l.Arrive(static_cast<int>(busyUntil - clock_.NowMs()), "OKKQB-R8\r\n");
    };
    for (std::size_t k = 0; k < c.results.size(); ++k) {
      SCOPED_TRACE("position " + std::to_string(k + 1));
      EXPECT_EQ(boards.SwitchRelay(s_, int(k) + 1), c.results[k]);
      ASSERT_EQ(repliedAt.size(), k + 1);
      // Switched means its own reply is in: the position is measured only after it.
      if (c.results[k] == 1) {
        EXPECT_GE(repliedAt[k], 0);
        EXPECT_GE(clock_.NowMs(), repliedAt[k]);
      }
    }
    relay_.responder = nullptr;
    clock_.SleepMs(10000);
    relay_.ClearBuffer();
  }
}

TEST_F(BoardsWithLines, SwitchRelayPositionWithoutChannelsSwitchesNothing) {
  s_.RelayPlus = {1, 2};
  s_.RelayMinus = {1, 2};
  EXPECT_EQ(boards_.SwitchRelay(s_, 3), 0);
  EXPECT_EQ(boards_.SwitchRelay(s_, -1), 0);
  EXPECT_TRUE(relay_.writes.empty());
  EXPECT_EQ(host_.logs.size(), 2u);
}

TEST_F(BoardsWithLines, SwitchRelayOnClosedOrMissingPort) {
  relay_.Close();
  s_.RelayPlus = {1};
  s_.RelayMinus = {1};
  EXPECT_EQ(boards_.SwitchRelay(s_, 1), 0);
  EXPECT_TRUE(relay_.writes.empty());
  ASSERT_EQ(host_.panels.size(), 1u);
  EXPECT_EQ(host_.panels[0].second, "串口未打开");
  Boards noRelay(nullptr, nullptr, nullptr, nullptr, host_, testing::ChineseTexts(), &clock_);
  noRelay.SetLogSink(host_.LogSink());
  EXPECT_EQ(noRelay.SwitchRelay(s_, 1), 0);
  EXPECT_EQ(host_.panels.back().second, "串口未创建");
}

struct RecordingSupply : ExternalSupply {
  explicit RecordingSupply(Clock& c) : clock(c) {}
  bool Open(const TConfigPara&) override { return true; }
  int SetTestCurrent(const TConfigPara&) override { return 1; }
  int ReadElectrical(const TConfigPara&, ElectricalValues&) override { return 1; }
  void SetOutput(bool on) override {
    calls.emplace_back(on, clock.NowMs());
    if (on && failOn) throw std::runtime_error("supply gone");
  }
  Clock& clock;
  bool failOn = false;
  std::vector<std::pair<bool, long long>> calls;
};

TEST_F(BoardsWithLines, SwitchRelayPoweredWrapsTheSwitchInSupplyOutput) {
  RecordingSupply supply(clock_);
  boards_.SetExternalSupply(&supply);
  s_.ShiJian = 180;
  s_.Station = 2;  // channels go out as given, without the station's raise
  relay_.responder = [](ScriptLine& l, const std::string&) { l.Arrive(2, "OKKQB-R8\r\n"); };
  const long long t0 = clock_.NowMs();
  EXPECT_EQ(boards_.SwitchRelayPowered(s_, 7, 9), 1);
  ASSERT_EQ(relay_.writes.size(), 1u);
  EXPECT_EQ(relay_.writes[0].bytes, "open 7+9\r\n");
  EXPECT_EQ(relay_.writes[0].at - t0, 180);
  ASSERT_EQ(supply.calls.size(), 2u);
  EXPECT_EQ(supply.calls[0], std::make_pair(true, t0));
  EXPECT_EQ(supply.calls[1], std::make_pair(false, t0 + 200));

  EXPECT_EQ(boards_.SwitchRelayPowered(s_, 0, 5), 1);
  EXPECT_EQ(relay_.writes[1].bytes, "close all\r\n");
}

TEST_F(BoardsWithLines, SwitchRelayPoweredSwitchesOutputOffAfterAFailure) {
  RecordingSupply supply(clock_);
  supply.failOn = true;
  boards_.SetExternalSupply(&supply);
  EXPECT_EQ(boards_.SwitchRelayPowered(s_, 1, 1), 0);
  ASSERT_EQ(supply.calls.size(), 2u);
  EXPECT_FALSE(supply.calls[1].first);
}

// The job's status text is shown by the user-interface thread while the job waits; that thread may be using the
// relay board itself at the time (lighting-order dialog), so no host call happens under the relay lock.
TEST_F(BoardsWithLines, RelayTextsAreShownOutsideTheRelayLock) {
  struct UiHost : RecordingHost {
    Boards* boards = nullptr;
    TConfigPara cfg = DefaultConfig();
    int uiResult = -1;
    void ShowStatus(std::string_view) override {
      std::thread ui([this] { uiResult = boards->SwitchRelayPowered(cfg, 0, 0); });
      ui.join();  // the job waits until the user-interface thread has done its work
    }
  } ui;
  Boards boards(&testerProbe_, &relayProbe_, &tester_, &relay_, ui, testing::ChineseTexts(), &clock_);
  ui.boards = &boards;
  ui.cfg.ShiJian = 0;
  int n = 0;
  relay_.responder = [&n](ScriptLine& l, const std::string&) {
    l.Arrive(1, ++n == 1 ? "OKKQB-R7\r\n" : "OKKQB-R8\r\n");
  };
  s_.RelayPlus = {1};
  s_.RelayMinus = {1};
  EXPECT_EQ(boards.SwitchRelay(s_, 1), 0);
  EXPECT_EQ(ui.uiResult, 1);
}

TEST_F(BoardsWithLines, RelayProbeSendsCloseAllTwiceAndIgnoresOtherModels) {
  relayProbe_.ConnectAs("COM2");
  int n = 0;
  relayProbe_.responder = [&n](ScriptLine& l, const std::string&) {
    if (++n == 2) {
      l.Arrive(5, "OKKQB-R7\r\n");
      l.Arrive(60, "OKKQB-R8\r\n");
    } else {
      l.Arrive(5, "OKKQB-R8\r\n");  // the first answer is read and discarded
    }
  };
  const long long t0 = clock_.NowMs();
  EXPECT_TRUE(boards_.ProbeRelayBoard(relayProbe_));
  ASSERT_EQ(relayProbe_.writes.size(), 2u);
  EXPECT_EQ(relayProbe_.writes[0].bytes, "close all\r\n");
  EXPECT_EQ(relayProbe_.writes[1].bytes, "close all\r\n");
  EXPECT_EQ(relayProbe_.writes[1].at - relayProbe_.writes[0].at, 20);
  EXPECT_EQ(Elapsed(t0), 80);
  EXPECT_TRUE(host_.status.empty());  // no failure text from a probe

  relayProbe_.responder = nullptr;
  EXPECT_FALSE(boards_.ProbeRelayBoard(relayProbe_));
}

TEST_F(BoardsWithLines, TesterProbeTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> reply;
    bool found;
  } cases[] = {
      {"identity", {{10, "SN:KQB-0001\r\n"}}, true},
      {"split", {{10, "S"}, {70, "N:0001"}}, true},
      {"other device", {{10, "ERR"}}, false},
      {"too short, then silence", {{10, "SN"}}, false},
      {"silence", {}, false},
  };
  testerProbe_.ConnectAs("COM1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testerProbe_.ClearBuffer();
    testerProbe_.writes.clear();
    testerProbe_.responder = [&c](ScriptLine& l, const std::string&) {
      for (const auto& [delay, bytes] : c.reply) l.Arrive(delay, bytes);
    };
    EXPECT_EQ(boards_.ProbeTesterBoard(), c.found);
    ASSERT_EQ(testerProbe_.writes.size(), 1u);
    EXPECT_EQ(testerProbe_.writes[0].bytes, ":SN?;");
    clock_.SleepMs(2000);
  }
  EXPECT_EQ(testerProbe_.clears, int(std::size(cases)));  // only the test's own clears: the probe clears nothing
}

TEST_F(BoardsWithLines, SearchFindsRelayThenTesterAndOpensWorkingPorts) {
  // The relay board answers on COM5, the tester board on COM3; COM1, COM3, COM5 and COM9 exist.
  for (ScriptLine* l : {&relayProbe_, &testerProbe_}) {
    l->existing = {"COM1", "COM3", "COM5", "COM9"};
    l->responder = [](ScriptLine& line, const std::string& w) {
      if (line.Name() == "COM5" && w == "close all\r\n") line.Arrive(3, "OKKQB-R8\r\n");
      if (line.Name() == "COM3" && w == ":SN?;") line.Arrive(3, "SN:0001");
    };
  }
  relay_.existing = {"COM5"};
  tester_.existing = {"COM3"};
  BoardSearchResult r = boards_.FindBoards();
  EXPECT_EQ(r.relayPort, 5);
  EXPECT_EQ(r.testerPort, 3);
  EXPECT_EQ(host_.status, (std::vector<std::string>{"继电器板连接成功", "主机串口连接成功"}));
  EXPECT_EQ(relayProbe_.opened, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5"}));
  EXPECT_EQ(testerProbe_.opened, (std::vector<std::string>{"COM1", "COM2", "COM3"}));
  EXPECT_FALSE(relayProbe_.Connected());
  EXPECT_FALSE(testerProbe_.Connected());
  for (bool kept : relayProbe_.keptEvents) EXPECT_FALSE(kept);  // probe ports are opened by name
  ASSERT_EQ(relay_.opened, std::vector<std::string>{"COM5"});
  ASSERT_EQ(tester_.opened, std::vector<std::string>{"COM3"});
  EXPECT_TRUE(relay_.keptEvents[0]);
  EXPECT_TRUE(tester_.keptEvents[0]);
  EXPECT_TRUE(relay_.Connected());
  EXPECT_TRUE(tester_.Connected());
}

TEST_F(BoardsWithLines, SearchNeverProbesTheRelayPortForTheTester) {
  for (ScriptLine* l : {&relayProbe_, &testerProbe_}) {
    l->existing = {"COM2", "COM4"};
    l->responder = [](ScriptLine& line, const std::string& w) {
      if (line.Name() == "COM2" && w == "close all\r\n") line.Arrive(3, "OKKQB-R8\r\n");
    };
  }
  BoardSearchResult r = boards_.FindBoards();
  EXPECT_EQ(r.relayPort, 2);
  EXPECT_EQ(r.testerPort, 0);
  for (const auto& w : testerProbe_.writes) EXPECT_NE(w.port, "COM2");
  EXPECT_EQ(std::count(testerProbe_.opened.begin(), testerProbe_.opened.end(), "COM2"), 0);
  EXPECT_EQ(testerProbe_.opened.size(), 14u);
  EXPECT_EQ(tester_.opened, std::vector<std::string>{"COM0"});  // not found: the working port stays closed
  EXPECT_FALSE(tester_.Connected());
  EXPECT_EQ(host_.status, std::vector<std::string>{"继电器板连接成功"});
}

}  // namespace
}  // namespace kqb
