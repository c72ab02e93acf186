// The simulator's control commands, against a running simulator of the demo's devices: every line gets exactly
// one answer line, "OK ..." or "ERR ...", and the simulator keeps serving (PING still answers).
#include <memory>
#include <string>

#include "fuzz/support.h"
#include "sim/fixture.h"
#include "sim/simulator.h"

namespace {

kqb::sim::Simulator& Sim() {
  static std::unique_ptr<kqb::sim::Simulator> sim = [] {
    const auto com = kqb::fuzz::Work() / ".." / "com";
    std::filesystem::create_directories(com);
    kqb::sim::Fixture f;
    std::string error;
    const std::string text =
        "[relay]\nport = 5\n[tester]\nport = 3\nreply_delay = 1\n[spectrometer]\nport = 1\n"
        "[spectrometer usb]\npixels = 2048\nsign = direct\n[supply]\nport = 4\nmodel = it6200\n"
        "[station1]\npositions = 4\ndefault = mono peak=450 width=20\np2 = white cct=5000\np4 = none\n"
        "[station2]\npositions = 2\n";
    if (!kqb::sim::ParseFixture(text, com.string(), f, error)) kqb::fuzz::Broken("the fixture loads", error);
    auto s = std::make_unique<kqb::sim::Simulator>(std::move(f));
    if (!s->Start(com.string(), error)) kqb::fuzz::Broken("the simulator starts", error);
    return s;
  }();
  return *sim;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size > 512) return 0;
  std::string line(AsText(data, size));
  const std::string answer = Sim().Control(line);
  KQB_FUZZ_CHECK(answer.rfind("OK", 0) == 0 || answer.rfind("ERR", 0) == 0, "answer \"" + answer + "\"");
  KQB_FUZZ_CHECK(answer.find_first_of("\r\n") == std::string::npos, "an answer of more than one line");
  KQB_FUZZ_CHECK(Sim().Control("PING") == "OK pong", "the simulator stopped answering");
  // Faults and lights of one input do not carry over into the next.
  for (const char* dev : {"relay", "tester", "spectrometer", "supply"})
    Sim().Control(std::string("FAULT ") + dev + " clear");
  Sim().Control("LIGHT off");
  return 0;
}
