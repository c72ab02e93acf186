// A power supply's SCPI replies, over a pseudo-terminal as from the device: any bytes give a number or no number,
// never a crash or a hang past the reply time-out, and a number taken is finite (a "nan" or "inf" reading would
// be recorded as the LED's forward voltage).
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "fuzz/support.h"
#include "platform/scpi_line.h"

namespace {

struct Device {
  int master = -1, slave = -1;
  kqb::ScpiLine line;
  Device() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) kqb::fuzz::Broken("openpty", "");
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const auto com = kqb::fuzz::Work() / ".." / "com";
    std::filesystem::create_directories(com);
    ::setenv("KQB_COMDIR", com.c_str(), 1);
    std::filesystem::create_symlink(::ttyname(slave), com / "COM9");
    if (!line.Open(9, 9600)) kqb::fuzz::Broken("the supply port opens", "");
  }
  void Drain() {
    char buf[4096];
    while (::read(master, buf, sizeof buf) > 0) {
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  static Device dev;
  if (size > 256) return 0;
  dev.Drain();
  if (size) (void)!::write(dev.master, data, size);
  const auto v = dev.line.QueryNumber("MEAS:VOLT?", 20);
  if (v) KQB_FUZZ_CHECK(std::isfinite(*v), "a reading that is not a number was taken");
  dev.Drain();
  return 0;
}
