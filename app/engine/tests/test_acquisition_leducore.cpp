// Spectrometer type 9 through the linked leducore stand-in and the station simulator's spectrum service: the
// colour values come from the simulated LED, and without a device every measurement fails.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine/acquisition.h"
#include "app/engine/recording_host.h"
#include "outside/leducore/leducore.h"
#include "platform/paths.h"
#include "test_boards_fakes.h"

namespace fs = std::filesystem;

namespace kqb {
namespace {

// Drives a real Acquisition through the linked library, first with no simulator and then against a
// kqbsim child process. The test writes its settings with CRLF line ends into a temporary
// directory, starts the child, waits for its ready line and points KQB_SIM at its socket. Ask()
// lights the LED over that same socket, and the measured values are read from the global
// LastAcquisition. The application path and environment variables belong to the whole process, so
// the order in which they are set and put back matters.
void WriteLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

// Sends one newline-ended request per connection and reads the answer byte by byte up to its
// newline, which is dropped, or to the end of the stream. A failed connection returns a text that
// does not begin with OK, so the caller's check fails.
std::string Ask(const std::string& socket, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  const std::string req = request + "\n";
  (void)!::write(fd, req.data(), req.size());
  std::string answer;
  char ch;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') answer += ch;
  ::close(fd);
  return answer;
}

TEST(LeducoreAcquisition, MeasuresTheSimulatedLedAndFailsWithoutADevice) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("kqb_leducore_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "prog");
  const fs::path saved = AppPath();
  SetAppPath(dir);
  WriteLines(dir / "prog/Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "4095"});
  WriteLines(dir / "prog/Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
  ::setenv("KQB_LEDUCORE_DIR", (dir / "prog").c_str(), 1);
  ::unsetenv("KQB_SIM");

  TConfigPara cfg = testing::DefaultConfig();
  cfg.Port2 = 9;
  cfg.DeviceNumber = 1;
  cfg.ledtype = 1;
  cfg.jifentime = 50;
  cfg.jifen_max = 8000;
  RecordingHost host;
  Acquisition a(LinkedSpectrometers(), host, testing::ChineseTexts());

  // No simulator: the library opens nothing and measures nothing.
  EXPECT_EQ(UcoreOpen(), 0);
  // Depends on KQB_SIM being unset above.
  EXPECT_EQ(a.AcquireSpectrum(cfg, 1), kAcquireDeviceFailed);

  const char* bin = std::getenv("KQB_TEST_BIN");
  const std::string binary = std::string(bin ? bin : ".") + "/kqbsim";
  if (!fs::exists(binary)) {
    // GTEST_SKIP returns from the test, so the path is put back first.
    SetAppPath(saved);
    GTEST_SKIP() << "the station simulator is not built: " << binary;
  }
  // The peak=520 given here is what kPeak is checked against below, where 517 to 523 passes.
  WriteLines(dir / "fixture.ini", {"[spectrometer omni1]", "sign = direct", "dark = 200", "saturation = 3800",
                                   "fullscale = 4095", "responsivity = 2000", "time_in_frame = no", "[station1]",
                                   "positions = 1", "p1 = mono peak=520 width=25"});
  fs::create_directories(dir / "com");
  const std::string socket = (dir / "ctl.sock").string();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  // The child's standard output becomes the pipe. If the program cannot be started, _exit ends the
  // child without running the exit handlers inherited from the test process.
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(binary.c_str(), binary.c_str(), "--comdir", (dir / "com").c_str(), "--fixture",
            (dir / "fixture.ini").c_str(), "--socket", socket.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now; otherwise a child that died early would leave
  // fgets waiting for ever instead of seeing the end of the stream.
  FILE* out = ::fdopen(fds[0], "r");
  char line[64] = {};
  const bool ready = std::fgets(line, sizeof line, out) && std::string(line) == "ready\n";
  ::setenv("KQB_SIM", socket.c_str(), 1);
  if (ready) {
    // UcoreOpen reports success with a nonzero value, whereas the measuring calls report it with
    // 0.
    EXPECT_NE(UcoreOpen(), 0);
    // Dark with nothing lit, then the lit LED (the simulator lights position 1 as the relay would).
    EXPECT_EQ(a.AcquireSpectrum(cfg, 0), 0);
    // rfind from position 0 matches only at the start, so this asks whether the answer begins with
    // OK.
    ASSERT_EQ(Ask(socket, "LIGHT 1 1").rfind("OK", 0), 0u);
    ASSERT_EQ(a.AcquireSpectrum(cfg, 1), 0);
    EXPECT_NEAR(LastAcquisition[rr::kPeak], 520, 3);
    EXPECT_GT(LastAcquisition[rr::kY], 0.5);  // a green line
    EXPECT_GT(LastAcquisition[rr::kSaturation], 0.01);
    EXPECT_GT(LastAcquisition[rr::kIntensity], 0);
    EXPECT_EQ(LastAcquisition[rr::kFlux], LastAcquisition[rr::kIntensity]);  // the flux figure of type 9
    std::vector<double> wave(4096);
    EXPECT_EQ(UcoreGetWaveData(wave.data()), 0);
    UcoreClose();
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::fclose(out);
  ::unsetenv("KQB_SIM");
  ::unsetenv("KQB_LEDUCORE_DIR");
  SetAppPath(saved);
  // Checked only after the child is stopped and the settings are restored, so a failed start still
  // cleans up those; the directory then stays on disk.
  ASSERT_TRUE(ready);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kqb
