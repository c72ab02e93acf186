// Defaults that let every test executable run by itself, or under a plain `ctest`, with nothing set in the
// environment: where the built programs lie, an offscreen Qt platform, and whether LeakSanitizer looks at the
// process. A variable that is already set wins, so a developer can still point a test elsewhere.
//
// Compiled into each test executable with:
//   KQB_TEST_BIN_DIR   the folder of the built programs and libraries (bin/ of the build folder)
//   KQB_TEST_LEAKCHECK 1 when nothing of Qt is linked (leaks are then reported), 0 otherwise: the toolkit keeps
//                      process-lifetime allocations that LeakSanitizer would report at exit.
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef KQB_TEST_BIN_DIR
#error "KQB_TEST_BIN_DIR names the folder of the built programs"
#endif
#ifndef KQB_TEST_LEAKCHECK
#define KQB_TEST_LEAKCHECK 0
#endif

#if KQB_TEST_LEAKCHECK
#define KQB_LEAK_OPTION "detect_leaks=1"
#else
#define KQB_LEAK_OPTION "detect_leaks=0"
#endif

// Read by the AddressSanitizer runtime before anything else runs; ASAN_OPTIONS adds to and overrides it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return KQB_LEAK_OPTION; }

namespace {

// Runs before the static objects of the tests, so even they see the defaults.
__attribute__((constructor(101))) void SetTestEnvironment() {
  auto setDefault = [](const char* name, const char* value) {
    const char* now = std::getenv(name);
    if (!now || !*now) ::setenv(name, value, 1);
  };
  setDefault("KQB_TEST_BIN", KQB_TEST_BIN_DIR);
  setDefault("QT_QPA_PLATFORM", "offscreen");
  // Programs the test starts (the simulator, host processes) check leaks as the test itself does, unless the
  // caller said otherwise.
  const char* asan = std::getenv("ASAN_OPTIONS");
  if (!asan || !*asan) {
    ::setenv("ASAN_OPTIONS", KQB_LEAK_OPTION, 1);
  } else if (!std::strstr(asan, "detect_leaks")) {
    ::setenv("ASAN_OPTIONS", (std::string(asan) + ":" KQB_LEAK_OPTION).c_str(), 1);
  }
}

}  // namespace
