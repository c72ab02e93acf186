// The SX-A USB library over the station simulator's spectrum service: one line-based request per call on the
// local socket named by $KQB_SIM.
#include "outside/USB/usb.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kPixels = 2048;
constexpr int kAnswerSlackMs = 10000;  // an answer may take this long beyond the integration time

struct Device {
  std::mutex mu;
  int fd = -1;
  std::string name;  // simulator spectrometer "sxa<n>"
  int timeMs = 100;
  int scans = 1;
  int boxcar = 1;
  std::string pending;  // bytes received after the last answer line

  void Drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    name.clear();
    pending.clear();
  }
};

Device& Dev() {
  static Device d;
  return d;
}

int Connect() {
  const char* path = std::getenv("KQB_SIM");
  if (!path || !*path) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return -1;
  std::strcpy(addr.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends one request line and waits for its answer line; false when the simulator is gone or silent.
bool Ask(Device& d, const std::string& request, std::string& answer, int waitMs) {
  if (d.fd < 0) return false;
  const std::string line = request + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::send(d.fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto nl = d.pending.find('\n');
    if (nl != std::string::npos) {
      answer = d.pending.substr(0, nl);
      d.pending.erase(0, nl + 1);
      if (!answer.empty() && answer.back() == '\r') answer.pop_back();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{d.fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(d.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    d.pending.append(buf, static_cast<std::size_t>(n));
  }
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool ParseNumber(std::string_view w, double& out) {
  const auto r = std::from_chars(w.data(), w.data() + w.size(), out);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

}  // namespace

KQB_USB_API uint8_t USB_OPEN(int32_t device) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  d.Drop();
  d.fd = Connect();
  if (d.fd < 0) return 0;
  const std::string want = "sxa" + std::to_string(device);
  std::string answer;
  if (!Ask(d, "DEVICES", answer, kAnswerSlackMs)) {
    d.Drop();
    return 0;
  }
  const auto words = Words(answer);
  bool found = false;
  for (std::size_t i = 1; i < words.size(); ++i) found = found || words[i] == want;
  if (words.empty() || words[0] != "OK" || !found) {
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
  if (d.fd < 0) return 0;
  d.timeMs = timeMs;
  return 1;
}

KQB_USB_API uint8_t USB_SET_AVER(int32_t scans) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  if (d.fd < 0 || scans < 1 || scans > 1000) return 0;
  d.scans = scans;
  return 1;
}

KQB_USB_API uint8_t USB_SET_BOXCAR(int32_t width) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  if (d.fd < 0 || width < 0 || width > 101) return 0;
  d.boxcar = width < 1 ? 1 : width;
  return 1;
}

KQB_USB_API uint8_t USB_READ(double* pixels, double* second) {
  Device& d = Dev();
  std::lock_guard lk(d.mu);
  if (d.fd < 0 || !pixels) return 0;
  std::string answer;
  const std::string request =
      "SPECTRUM " + d.name + " " + std::to_string(kPixels) + " " + std::to_string(d.timeMs) + " " + std::to_string(d.scans);
  if (!Ask(d, request, answer, d.timeMs * d.scans + kAnswerSlackMs)) {
    d.Drop();  // the device is gone
    return 0;
  }
  const auto words = Words(answer);
  double count = 0;
  if (words.size() != 2 + kPixels || words[0] != "OK" || !ParseNumber(words[1], count) || count != kPixels) return 0;
  std::vector<double> values(kPixels);
  for (int i = 0; i < kPixels; ++i)
    if (!ParseNumber(words[static_cast<std::size_t>(2 + i)], values[static_cast<std::size_t>(i)])) return 0;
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
