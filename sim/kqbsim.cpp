// kqbsim --comdir DIR --fixture FILE [--socket PATH] [--transcript FILE]
// Plays the station's boards and spectrometers on pseudo-terminals linked as DIR/COM<n>; prints "ready" when every
// port exists; ends on SIGTERM or SIGINT and removes its links and sockets.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/fixture.h"
#include "sim/simulator.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr, "kqbsim: %s\nusage: kqbsim --comdir DIR --fixture FILE [--socket PATH] [--transcript FILE]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string comDir, fixturePath, socketPath, transcript;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--comdir") ok = value(comDir);
    else if (a == "--fixture") ok = value(fixturePath);
    else if (a == "--socket") ok = value(socketPath);
    else if (a == "--transcript") ok = value(transcript);
    else return Usage(("unknown argument " + a).c_str());
    if (!ok) return Usage((a + " needs a value").c_str());
  }
  if (comDir.empty() || fixturePath.empty()) return Usage("--comdir and --fixture are required");

  // Signals are taken synchronously by the main thread; every other thread inherits the mask.
  sigset_t stopSet;
  sigemptyset(&stopSet);
  sigaddset(&stopSet, SIGTERM);
  sigaddset(&stopSet, SIGINT);
  sigaddset(&stopSet, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
  signal(SIGPIPE, SIG_IGN);

  kqb::sim::Fixture fixture;
  std::string error;
  if (!kqb::sim::LoadFixture(fixturePath, fixture, error)) {
    std::fprintf(stderr, "kqbsim: %s\n", error.c_str());
    return 1;
  }
  kqb::sim::Simulator sim(std::move(fixture));
  if (!transcript.empty() && !sim.SetTranscript(transcript, error)) {
    std::fprintf(stderr, "kqbsim: %s\n", error.c_str());
    return 1;
  }
  if (!sim.Start(comDir, error)) {
    std::fprintf(stderr, "kqbsim: %s\n", error.c_str());
    return 1;
  }
  std::string sockets[2] = {socketPath, ""};
  if (const char* env = std::getenv("KQB_SIM"); env && *env && socketPath != env) sockets[1] = env;
  for (const auto& s : sockets) {
    if (!s.empty() && !sim.Listen(s, error)) {
      std::fprintf(stderr, "kqbsim: %s\n", error.c_str());
      sim.Stop();
      return 1;
    }
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSet, &sig);
  sim.Stop();
  return 0;
}
