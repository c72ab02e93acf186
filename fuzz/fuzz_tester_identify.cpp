// The tester board's answer to the identification ":SN?;" during the port search, arriving in pieces of any size
// and at any pace: the probe sends the identification once and then finds the board exactly when the first three
// or more characters that came within the second it waits begin with "SN"; nothing else ever counts as the board,
// and the probe ends within its wait whatever arrives.
//
// Input: pairs of a byte (the 50 ms polls before the piece arrives) and a byte (the piece's length), each followed
// by the piece.
#include <algorithm>
#include <deque>
#include <string>

#include "app/engine/boards.h"
#include "app/engine/language.h"
#include "app/engine/recording_host.h"
#include "fuzz/support.h"
#include "platform/clock.h"

namespace {

using namespace kqb::fuzz;

class VirtualClock final : public kqb::Clock {
 public:
  long long NowMs() override { return now; }
  void SleepMs(int ms) override { now += ms > 0 ? ms : 0; }
  long long now = 1000000;
};

// A probe port: each piece becomes readable at its time.
class ProbeLine final : public kqb::BoardLine {
 public:
  explicit ProbeLine(VirtualClock& clock) : clock_(clock) {}
  struct Piece {
    long long at;
    std::string bytes;
  };
  std::deque<Piece> pieces;
  std::string written;

  bool Open(const std::string&, bool) override { return true; }
  void Close() override {}
  bool Connected() const override { return true; }
  int WriteStr(std::string_view bytes) override {
    written += bytes;
    return static_cast<int>(bytes.size());
  }
  int InputCount() const override { return 0; }
  std::string ReadStr() override {
    std::string out;
    while (!pieces.empty() && pieces.front().at <= clock_.now) {
      out += pieces.front().bytes;
      pieces.pop_front();
    }
    return out;
  }
  void ClearBuffer() override {}
  std::string LastError() const override { return {}; }

 private:
  VirtualClock& clock_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VirtualClock clock;
  ProbeLine line(clock);
  const long long start = clock.now;
  long long at = start;
  std::vector<ProbeLine::Piece> script;
  for (size_t i = 0; i + 2 <= size;) {
    at += 50LL * data[i];
    const size_t n = std::min<size_t>(data[i + 1], size - i - 2);
    script.push_back({at, std::string(AsText(data + i + 2, n))});
    i += 2 + n;
  }
  line.pieces.assign(script.begin(), script.end());

  // What the probe must decide: the characters seen at its polls (every 50 ms from the start, for 1000 ms and
  // one poll more), judged at the first poll that holds more than two.
  bool expected = false;
  {
    std::string seen;
    size_t next = 0;
    for (long long t = start + 50;; t += 50) {
      while (next < script.size() && script[next].at <= t) seen += script[next++].bytes;
      if (seen.size() > 2) {
        expected = seen.compare(0, 2, "SN") == 0;
        break;
      }
      if (t - start > 1000) break;
    }
  }

  kqb::RecordingHost host;
  kqb::Boards boards(&line, nullptr, nullptr, nullptr, host, kqb::LanguageSet, &clock);
  boards.SetLogSink([](std::string_view) {});
  const bool found = boards.ProbeTesterBoard();
  KQB_FUZZ_CHECK(line.written == kqb::kTesterIdentify, "the probe sends \":SN?;\" once, sent \"" + line.written + "\"");
  KQB_FUZZ_CHECK(found == expected,
                 std::string("the probe ") + (found ? "found" : "did not find") + " a board in what came");
  KQB_FUZZ_CHECK(clock.now - start <= 1100, "the probe waited " + std::to_string(clock.now - start) + " ms");
  return 0;
}
