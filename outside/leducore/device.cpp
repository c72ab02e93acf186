#include "outside/leducore/device.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drivers/common/photometry.h"
#include "drivers/common/spectrum.h"

namespace kqb::leducore {

namespace {

constexpr const char* kSimName = "omni1";
constexpr int kAnswerSlackMs = 10000;

DriverProfile MakeProfile(const char* stem) {
  DriverProfile p = kHalvexUsb;
  p.build = stem;
  p.stem = stem;
  p.writesPixelTables = true;
  p.criSamples = 15;
  p.writesSpecialIndices = true;
  p.photometry = false;  // the USB-library computation has no time in its record: photometry runs after it
  p.hasDarkFiles = false;
  return p;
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

bool Ask(int fd, std::string& pending, const std::string& request, std::string& answer, int waitMs) {
  const std::string line = request + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      answer = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!answer.empty() && answer.back() == '\r') answer.pop_back();
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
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

}  // namespace

Device::Device(const char* stem) : profile_(MakeProfile(stem)), ctx_(profile_) {
  ctx_.OnLoad();
  // The device files lie beside the program, or in the folder $KQB_LEDUCORE_DIR names (a test's program folder).
  if (const char* dir = std::getenv("KQB_LEDUCORE_DIR"); dir && *dir) ctx_.ExeDir = dir;
}

int32_t Device::Open() {
  std::lock_guard lk(mu_);
  if (fd_ >= 0) ::close(fd_);
  pending_.clear();
  fd_ = Connect();
  if (fd_ < 0) return 0;
  std::string answer;
  bool found = false;
  if (Ask(fd_, pending_, "DEVICES", answer, kAnswerSlackMs)) {
    const auto w = Words(answer);
    for (std::size_t i = 1; i < w.size(); ++i) found = found || w[i] == kSimName;
    found = found && !w.empty() && w[0] == "OK";
  }
  if (!found) {
    ::close(fd_);
    fd_ = -1;
    return 0;
  }
  return 1;
}

void Device::Close() {
  std::lock_guard lk(mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
}

bool Device::Frame(int32_t timeUs, DriverContext::Spectrum& out) {
  // Measurements made without an open: the library opens the device on first use.
  if (fd_ < 0) {
    fd_ = Connect();
    if (fd_ < 0) return false;
  }
  const int ms = timeUs / 1000;
  std::string answer;
  const std::string request =
      std::string("SPECTRUM ") + kSimName + " " + std::to_string(kPixelCount) + " " + std::to_string(ms);
  if (!Ask(fd_, pending_, request, answer, ms + kAnswerSlackMs)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  const auto w = Words(answer);
  if (w.size() != static_cast<std::size_t>(2 + kPixelCount) || w[0] != "OK") return false;
  for (int i = 0; i < kPixelCount; ++i) {
    const std::string_view t = w[static_cast<std::size_t>(2 + i)];
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc()) return false;
    out[static_cast<std::size_t>(i)] = v;
  }
  return true;
}

int32_t Device::StoreDark(int32_t timeUs) {
  std::lock_guard lk(mu_);
  DriverContext::Spectrum frame{};
  if (!Frame(timeUs, frame)) return -1;
  ctx_.Background(1) = frame;
  return 0;
}

int32_t Device::Measure(int32_t timeUs, double* record, double dx, double dy, int32_t windowType) {
  std::lock_guard lk(mu_);
  if (!record) return -1;
  try {
    ctx_.LoadDriverIni();
    ctx_.XOffset = dx + ctx_.Settings.xPara;
    ctx_.YOffset = dy + ctx_.Settings.yPara;
    ctx_.WindowType = windowType;
    DriverContext::Spectrum frame{};
    if (!Frame(timeUs, frame)) return -1;
    ResultRecord rec;
    ctx_.RawSpectrum = frame;
    CalcColorUsb(ctx_, profile_, rec, 1, 1);
    rec[rr::kInteTime] = timeUs / 1000.0;
    DriverProfile photometric = profile_;
    photometric.photometry = true;
    ComputePhotometry(ctx_, photometric, 1, RecordSpectrum(rec), rec);
    rec[rr::kIntensity] *= intensityFactor_;
    std::memcpy(record, rec.data(), sizeof rec);
    return 0;
  } catch (...) {
    return -3;
  }
}

int32_t Device::WaveData(double* buffer) {
  std::lock_guard lk(mu_);
  if (!buffer) return -1;
  std::memcpy(buffer, ctx_.PixelWavelengths.data(), sizeof ctx_.PixelWavelengths);
  std::memcpy(buffer + kPixelCount, ctx_.PixelSignals.data(), sizeof ctx_.PixelSignals);
  return 0;
}

int32_t Device::VerifyIntensity(float standard, int32_t timeUs) {
  ResultRecord rec;
  intensityFactor_ = 1;
  if (Measure(timeUs, rec.data(), 0, 0, 2) != 0) return -1;
  if (rec[rr::kIntensity] > 0) intensityFactor_ = standard / rec[rr::kIntensity];
  return 0;
}

}  // namespace kqb::leducore
