// Lumivane SDK stand-in: the device is the station simulator's spectrometer (default name "lumivane"), reached
// through the spectrum service on $KQB_SIM. Its stored wavelength calibration is the simulator's polynomial
// (INFO); the detector is linear, so the non-linearity correction is the identity. Without a simulator or
// without such a spectrometer the open fails (-1), as the SDK does with no device.
#include "outside/lumivane/lumivane.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "outside/lumivane/lumivane_simctl.h"
#include "outside/simclient/sim_client.h"

namespace {

constexpr int kBufferValues = 2048;

struct State {
  std::mutex mu;
  std::string name = "lumivane";
  kqb::outside::SimClient sim;
  kqb::outside::SimDeviceInfo info;
  bool open = false;
  int timeUs = 100000;
  int averaging = 1;
  std::set<std::string> failing;
  std::vector<std::string> log;
};

State& S() {
  static State s;
  return s;
}

std::string Args(std::initializer_list<long long> a) {
  std::string s;
  for (long long v : a) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

// Logs the call; true when it is to fail.
bool Enter(State& s, const char* call, const std::string& args) {
  s.log.push_back(std::string(call) + "(" + args + ")");
  return s.failing.count(call) != 0;
}

template <class Body>
int Guard(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    kqb::DebugOutput("Lumivane: " + kqb::CurrentExceptionText());
    return -1;
  }
}

}  // namespace

extern "C" {

int LMV_OpenSpectrometers(void) {
  return Guard([] {
    State& s = S();
    std::lock_guard lk(s.mu);
    if (Enter(s, "LMV_OpenSpectrometers", "")) return -1;
    s.open = false;
    if (!s.sim.Connect()) return -1;
    std::vector<std::string> names;
    if (!kqb::outside::SimDevices(s.sim, names) || std::find(names.begin(), names.end(), s.name) == names.end() ||
        !kqb::outside::SimInfo(s.sim, s.name, s.info)) {
      s.sim.Close();
      return -1;
    }
    s.open = true;
    return 0;
  });
}

int LMV_CloseSpectrometers(void) {
  return Guard([] {
    State& s = S();
    std::lock_guard lk(s.mu);
    if (Enter(s, "LMV_CloseSpectrometers", "")) return -1;
    s.sim.Close();
    s.open = false;
    return 0;
  });
}

int LMV_GetWavelengthCalibrationCoefficients(int index, double* c) {
  return Guard([&] {
    State& s = S();
    std::lock_guard lk(s.mu);
    if (Enter(s, "LMV_GetWavelengthCalibrationCoefficients", Args({index})) || !s.open || index != 0 || !c) return -1;
    for (int k = 0; k < 4; ++k) c[k] = s.info.coefficients[static_cast<std::size_t>(k)];
    return 0;
  });
}

int LMV_GetSpectrometerPixelsNumber(int index) {
  return Guard([&] {
    State& s = S();
    std::lock_guard lk(s.mu);
    if (Enter(s, "LMV_GetSpectrometerPixelsNumber", Args({index})) || !s.open || index != 0) return -1;
    return s.info.pixels;
  });
}

int LMV_SetIntegrationTime(int index, int us) {
  return Guard([&] {
    State& s = S();
    std::lock_guard lk(s.mu);
    if (Enter(s, "LMV_SetIntegrationTime", Args({index, us})) || !s.open || index != 0 || us < 0) return -1;
    s.timeUs = us;
    return 0;
  });
}

int LMV_SetAverageTimes(int index, int count) {
  return Guard([&] {
    State& s = S();
    std::lock_guard lk(s.mu);
    if (Enter(s, "LMV_SetAverageTimes", Args({index, count})) || !s.open || index != 0 || count < 1) return -1;
    s.averaging = count;
    return 0;
  });
}

int LMV_GetSpectum(int index, double* buffer, int* count) {
  return Guard([&] {
    State& s = S();
    std::lock_guard lk(s.mu);
    if (Enter(s, "LMV_GetSpectum", Args({index})) || !s.open || index != 0 || !buffer || !count) return -1;
    std::vector<double> v;
    if (!kqb::outside::SimSpectrum(s.sim, s.name, static_cast<int>((s.timeUs + 500LL) / 1000),
                                   std::min(s.averaging, 1000), v))
      return -1;
    const std::size_t n = std::min<std::size_t>(v.size(), kBufferValues);
    std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    *count = static_cast<int>(v.size());
    return 0;
  });
}

int LMV_NonlinearCalibration(int index, double* in, double* out, int n) {
  return Guard([&] {
    State& s = S();
    std::lock_guard lk(s.mu);
    if (Enter(s, "LMV_NonlinearCalibration", Args({index, n})) || !s.open || index != 0 || !in || !out || n < 0)
      return -1;
    std::memmove(out, in, static_cast<std::size_t>(n) * sizeof(double));
    return 0;
  });
}

}  // extern "C"

namespace lmv::simctl {

void SetDeviceName(const std::string& name) {
  std::lock_guard lk(S().mu);
  S().name = name;
}
void SetFailure(const std::string& call, bool fail) {
  std::lock_guard lk(S().mu);
  if (fail) S().failing.insert(call);
  else S().failing.erase(call);
}
void ClearFailures() {
  std::lock_guard lk(S().mu);
  S().failing.clear();
}
std::vector<std::string> CallLog() {
  std::lock_guard lk(S().mu);
  return S().log;
}
void ClearCallLog() {
  std::lock_guard lk(S().mu);
  S().log.clear();
}

}  // namespace lmv::simctl
