#include "outside/simclient/sim_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/numbers.h"

namespace kqb::outside {

SimClient::~SimClient() { Close(); }

SimClient::SimClient(SimClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {
  other.pending_.clear();
}

SimClient& SimClient::operator=(SimClient&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::move(other.pending_);
    other.pending_.clear();
  }
  return *this;
}

bool SimClient::Connect(int waitMs) {
  Close();
  const char* path = std::getenv("KQB_SIM");
  if (!path || !*path) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return false;
  std::strcpy(addr.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A unix-stream connect waits while the listener's backlog is full; the send time-out bounds that wait.
  // It is cleared again once connected, so requests are sent as before.
  timeval tv{};
  if (waitMs > 0) {
    tv.tv_sec = waitMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>(waitMs % 1000) * 1000;
  }
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  const timeval none{};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  fd_ = fd;
  return true;
}

void SimClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
}

bool SimClient::Ask(const std::string& request, std::string& answer, int waitMs) {
  if (fd_ < 0) return false;
  const std::string line = request + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Close();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      answer = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!answer.empty() && answer.back() == '\r') answer.pop_back();
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  Close();  // a late answer would be taken for the next request's
  return false;
}

std::vector<std::string_view> SimWords(std::string_view s) {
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

bool SimNumber(std::string_view w, double& out) {
  double v = 0;
  const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
  // "nan" and "inf" read as numbers, but are no count of a detector
  if (r.ec != std::errc() || r.ptr != w.data() + w.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool SimNumber(std::string_view w, long long& out) {
  const auto r = std::from_chars(w.data(), w.data() + w.size(), out);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

bool SimListed(const std::vector<std::string_view>& words, std::string_view name) {
  if (words.empty() || words[0] != "OK") return false;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i] == name) return true;
  return false;
}

namespace {
constexpr int kAnswerWaitMs = kSimAnswerSlackMs;
}

bool SimDevices(SimClient& c, std::vector<std::string>& names) {
  std::string answer;
  if (!c.Ask("DEVICES", answer, kAnswerWaitMs)) return false;
  const auto w = SimWords(answer);
  if (w.empty() || w[0] != "OK") return false;
  names.clear();
  for (std::size_t i = 1; i < w.size(); ++i) names.emplace_back(w[i]);
  return true;
}

bool SimInfo(SimClient& c, const std::string& name, SimDeviceInfo& info) {
  std::string answer;
  if (!c.Ask("INFO " + name, answer, kAnswerWaitMs)) return false;
  const auto w = SimWords(answer);
  if (w.empty() || w[0] != "OK") return false;
  SimDeviceInfo out;
  bool havePixels = false, haveCoefficients = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const auto eq = w[i].find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = w[i].substr(0, eq), val = w[i].substr(eq + 1);
    if (key == "pixels") {
      const auto v = ParseInt(val);
      if (!v || *v <= 0 || *v > 65536) return false;
      out.pixels = static_cast<int>(*v);
      havePixels = true;
    } else if (key == "coefficients") {
      std::size_t k = 0, from = 0;
      while (k < out.coefficients.size() && from <= val.size()) {
        std::size_t to = val.find(',', from);
        if (to == std::string_view::npos) to = val.size();
        const auto v = ParseFloat(val.substr(from, to - from));
        if (!v) return false;
        out.coefficients[k++] = *v;
        from = to + 1;
      }
      haveCoefficients = k == out.coefficients.size();
    } else if (key == "fullscale" || key == "dark" || key == "saturation") {
      const auto v = ParseFloat(val);
      if (!v) return false;
      (key == "fullscale" ? out.fullscale : key == "dark" ? out.dark : out.saturation) = *v;
    } else if (key == "dark_pixels") {
      const auto dash = val.find('-');
      if (dash == std::string_view::npos) continue;
      const auto a = ParseInt(val.substr(0, dash)), b = ParseInt(val.substr(dash + 1));
      if (a && b) {
        out.darkFirst = static_cast<int>(*a);
        out.darkLast = static_cast<int>(*b);
      }
    }
  }
  if (!havePixels || !haveCoefficients) return false;
  info = out;
  return true;
}

bool SimSpectrum(SimClient& c, const std::string& name, int timeMs, int averaging, std::vector<double>& values) {
  std::string answer;
  const std::string request =
      "SPECTRUM " + name + " 0 " + std::to_string(timeMs) + " " + std::to_string(averaging < 1 ? 1 : averaging);
  if (!c.Ask(request, answer, timeMs + kAnswerWaitMs)) return false;
  const auto w = SimWords(answer);
  if (w.size() < 2 || w[0] != "OK") return false;
  const auto n = ParseInt(w[1]);
  if (!n || *n < 0 || static_cast<std::size_t>(*n) + 2 != w.size()) return false;
  values.assign(static_cast<std::size_t>(*n), 0.0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!SimNumber(w[i + 2], values[i])) return false;
  }
  return true;
}

bool SimSpectrumAnswer(SimClient& c, const std::string& name, int pixels, int timeMs, int averaging, int waitMs,
                       std::string& answer) {
  std::string request = "SPECTRUM " + name + " " + std::to_string(pixels) + " " + std::to_string(timeMs);
  if (averaging > 0) request += " " + std::to_string(averaging);
  return c.Ask(request, answer, waitMs);
}

}  // namespace kqb::outside
