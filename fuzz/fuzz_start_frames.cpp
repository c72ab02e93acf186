// The start frames of the tester/host board ("AON", "BON", "ASW", "BSW") as the start-frame handler takes them
// from the shared tester port: any reception is one of the four frames exactly when its first three characters
// are that frame; while a job is busy nothing is read; a reception that is no frame clears the port and the busy
// flag, a frame keeps the flag set; everything waiting is read at once.
#include <atomic>
#include <string>
#include <utility>

#include "app/engine/startframe.h"
#include "fuzz/support.h"

namespace {

using namespace kqb::fuzz;

// A tester port holding what the board sent.
class HeldLine final : public kqb::BoardLine {
 public:
  explicit HeldLine(std::string waiting) : waiting_(std::move(waiting)) {}
  bool Open(const std::string&, bool) override { return true; }
  void Close() override {}
  bool Connected() const override { return true; }
  int WriteStr(std::string_view bytes) override { return static_cast<int>(bytes.size()); }
  int InputCount() const override { return static_cast<int>(waiting_.size()); }
  std::string ReadStr() override { return std::exchange(waiting_, std::string()); }
  void ClearBuffer() override {
    waiting_.clear();
    ++clears;
  }
  std::string LastError() const override { return {}; }
  int clears = 0;

 private:
  std::string waiting_;
};

kqb::StartFrame Expected(std::string_view r) {
  if (r.size() < 3) return kqb::StartFrame::None;
  const std::string_view head = r.substr(0, 3);
  if (head == "AON") return kqb::StartFrame::AON;
  if (head == "BON") return kqb::StartFrame::BON;
  if (head == "ASW") return kqb::StartFrame::ASW;
  if (head == "BSW") return kqb::StartFrame::BSW;
  return kqb::StartFrame::None;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool busy = data[0] & 1;
  const std::string received(AsText(data + 1, size - 1));
  const kqb::StartFrame want = Expected(received);
  KQB_FUZZ_CHECK(kqb::ParseStartFrame(received) == want,
                 "\"" + received + "\" read as " + kqb::StartFrameName(kqb::ParseStartFrame(received)));
  const int station = kqb::StartFrameStation(want);
  KQB_FUZZ_CHECK(station == (want == kqb::StartFrame::AON   ? 1
                             : want == kqb::StartFrame::BON ? 2
                                                            : 0),
                 "frame " + std::string(kqb::StartFrameName(want)) + " makes station " + std::to_string(station));

  HeldLine port(received);
  std::atomic<int> testBusy{busy ? 1 : 0};
  const kqb::StartFrameTake t = kqb::TakeStartFrame(port, testBusy);
  if (busy) {
    KQB_FUZZ_CHECK(!t.taken && port.InputCount() == static_cast<int>(received.size()) && testBusy.load() == 1,
                   "a busy job's port is not read");
    return 0;
  }
  KQB_FUZZ_CHECK(t.taken && t.received == received, "everything waiting is read at once");
  KQB_FUZZ_CHECK(t.frame == want, "the handler took \"" + received + "\" as " + kqb::StartFrameName(t.frame));
  if (want == kqb::StartFrame::None) {
    KQB_FUZZ_CHECK(testBusy.load() == 0 && port.clears == 1, "no frame: the flag and the port are cleared");
  } else {
    KQB_FUZZ_CHECK(testBusy.load() == 1, "a frame keeps the busy flag for the handler");
  }
  return 0;
}
