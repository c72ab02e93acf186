// The SX-A USB library over the station simulator's spectrum service: one line-based request per call on the
// local socket named by $KQB_SIM.
#include "outside/USB/usb.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "outside/simclient/sim_client.h"

namespace {

using kqb::outside::SimClient;
using kqb::outside::SimNumber;
using kqb::outside::SimWords;

constexpr int kPixels = 2048;
// An answer may take this long beyond the integration time.
constexpr int kAnswerSlackMs = kqb::outside::kSimAnswerSlackMs;

struct Device {
  std::mutex mu;
  SimClient sim;
  std::string name;  // simulator spectrometer "sxa<n>"
  int timeMs = 100;
  int scans = 1;
  int boxcar = 1;

  bool Open() const { return sim.Connected(); }
  void Drop() {
    sim.Close();
    name.clear();
  }
};

Device& Dev() {
  static Device d;
  return d;
}

}  // namespace

KQB_USB_API uint8_t USB_OPEN(int32_t device) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  d.Drop();
  if (!d.sim.Connect()) return 0;
  const std::string want = "sxa" + std::to_string(device);
  std::string answer;
  if (!d.sim.Ask("DEVICES", answer, kAnswerSlackMs)) {
    d.Drop();
    return 0;
  }
  if (!kqb::outside::SimListed(SimWords(answer), want)) {
    d.Drop();
    return 0;
  }
  d.name = want;
  d.timeMs = 100;
  d.scans = 1;
  d.boxcar = 1;
  return 1;
}

KQB_USB_API uint8_t USB_SET_INTE(uint16_t timeMs) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  if (!d.Open()) return 0;
  d.timeMs = timeMs;
  return 1;
}

KQB_USB_API uint8_t USB_SET_AVER(int32_t scans) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  if (!d.Open() || scans < 1 || scans > 1000) return 0;
  d.scans = scans;
  return 1;
}

KQB_USB_API uint8_t USB_SET_BOXCAR(int32_t width) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  if (!d.Open() || width < 0 || width > 101) return 0;
  d.boxcar = width < 1 ? 1 : width;
  return 1;
}

KQB_USB_API uint8_t USB_READ(double* pixels, double* second) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  if (!d.Open() || !pixels) return 0;
  std::string answer;
  if (!kqb::outside::SimSpectrumAnswer(d.sim, d.name, kPixels, d.timeMs, d.scans, d.timeMs * d.scans + kAnswerSlackMs,
                                       answer)) {
    d.Drop();  // the device is gone
    return 0;
  }
  const auto words = SimWords(answer);
  double count = 0;
  if (words.size() != 2 + kPixels || words[0] != "OK" || !SimNumber(words[1], count) || count != kPixels) return 0;
  std::vector<double> values(kPixels);
  for (int i = 0; i < kPixels; ++i)
    if (!SimNumber(words[static_cast<std::size_t>(2 + i)], values[static_cast<std::size_t>(i)])) return 0;
  // Boxcar: each value becomes the mean of the values within width / 2 either side (fewer at the ends).
  const int half = d.boxcar / 2;
  for (int r = 0; r < kPixels; ++r) {
    double sum = 0;
    int n = 0;
    for (int k = r - half; k <= r + half; ++k)
      if (k >= 0 && k < kPixels) {
        sum += values[static_cast<std::size_t>(k)];
        ++n;
      }
    pixels[r] = sum / n;
  }
  if (second) std::memcpy(second, values.data(), sizeof(double) * kPixels);
  return 1;
}

KQB_USB_API bool USB_CLOSE() {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  d.Drop();
  return true;
}
