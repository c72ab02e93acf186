// The USB-type stand-ins' reading of the station simulator's spectrum service, the only way USB-type spectra reach
// the drivers: any INFO or SPECTRUM answer line. A device description taken from INFO has a pixel count within
// the service's range and finite coefficients; a frame taken from SPECTRUM (the shared client, and the SX-A USB
// library's USB_READ with its boxcar) holds exactly the values the answer announced, every one a finite number,
// and an answer that is not a whole frame gives no frame. A service answering rubbish never hangs a reader.
//
// Input: one byte (bit 0: the answer goes to SPECTRUM, else to INFO; bits 1-3: the USB library's boxcar width),
// then the answer line (cut at the first line end: the service sends one line per request).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/support.h"
#include "outside/USB/usb.h"
#include "outside/simclient/sim_client.h"
#include "platform/numbers.h"

namespace {

using namespace kqb::fuzz;

std::mutex gMu;
std::string gInfo = "OK pixels=2048 coefficients=300,0.2,0,0,0,0";
std::string gSpectrum = "OK 0";

std::string AnswerTo(const std::string& request) {
  std::lock_guard lk(gMu);
  if (request == "DEVICES") return "OK sxa1 sim1";
  if (request.rfind("INFO ", 0) == 0) return gInfo;
  if (request.rfind("SPECTRUM ", 0) == 0) return gSpectrum;
  return "ERR unknown";
}

void Serve(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string request = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!request.empty() && request.back() == '\r') request.pop_back();
      const std::string answer = AnswerTo(request) + "\n";
      if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) break;
    }
  }
  ::close(fd);
}

// The spectrum service, in this process: one thread per connection.
void StartService() {
  static bool started = false;
  if (started) return;
  started = true;
  const std::string path = (Work() / "sim.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (listener < 0 || path.size() >= sizeof addr.sun_path) Broken("the spectrum service starts", path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0)
    Broken("the spectrum service listens", path);
  ::setenv("KQB_SIM", path.c_str(), 1);
  std::thread([listener] {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) std::thread(Serve, fd).detach();
    }
  }).detach();
}

// What the answer announces as a frame: "OK <n>" and exactly n finite numbers after it; -1 when it is no frame.
long long AnnouncedFrame(const std::string& answer) {
  const auto w = kqb::outside::SimWords(answer);
  if (w.size() < 2 || w[0] != "OK") return -1;
  long long n = 0;
  if (!kqb::outside::SimNumber(w[1], n) || n < 0 || static_cast<size_t>(n) + 2 != w.size()) return -1;
  for (size_t i = 2; i < w.size(); ++i) {
    double v = 0;
    if (!kqb::outside::SimNumber(w[i], v)) return -1;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  StartService();
  std::string answer(AsText(data + 1, size - 1));
  answer = answer.substr(0, answer.find_first_of("\r\n"));
  const bool spectrum = data[0] & 1;
  {
    std::lock_guard lk(gMu);
    (spectrum ? gSpectrum : gInfo) = answer;
  }
  kqb::outside::SimClient client;
  KQB_FUZZ_CHECK(client.Connect(), "the service takes the connection");
  if (!spectrum) {
    kqb::outside::SimDeviceInfo info;
    if (kqb::outside::SimInfo(client, "sim1", info)) {
      KQB_FUZZ_CHECK(info.pixels > 0 && info.pixels <= 65536, "pixels=" + std::to_string(info.pixels));
      for (double c : info.coefficients) KQB_FUZZ_CHECK(std::isfinite(c), "a coefficient that is no number");
      KQB_FUZZ_CHECK(std::isfinite(info.fullscale) && std::isfinite(info.dark) && std::isfinite(info.saturation),
                     "a level that is no number");
    }
    return 0;
  }
  const long long announced = AnnouncedFrame(answer);
  std::vector<double> values;
  const bool got = kqb::outside::SimSpectrum(client, "sim1", 10, 1, values);
  KQB_FUZZ_CHECK(got == (announced >= 0),
                 std::string("the client ") + (got ? "took" : "refused") + " \"" + answer.substr(0, 80) + "\"");
  if (got) {
    KQB_FUZZ_CHECK(static_cast<long long>(values.size()) == announced, "the frame holds what was announced");
    for (double v : values) KQB_FUZZ_CHECK(std::isfinite(v), "a value that is no number");
  }

  // The SX-A library: a whole frame is "OK", the count 2048 (as a number) and 2048 values; anything else reads
  // nothing.
  bool whole = false;
  {
    const auto w = kqb::outside::SimWords(answer);
    double count = 0;
    whole = w.size() == 2050 && w[0] == "OK" && kqb::outside::SimNumber(w[1], count) && count == 2048;
    for (size_t i = 2; whole && i < w.size(); ++i) whole = kqb::outside::SimNumber(w[i], count);
  }
  KQB_FUZZ_CHECK(USB_OPEN(1) == 1, "the SX-A opens on a service that lists it");
  USB_SET_BOXCAR((data[0] >> 1) & 7);
  std::vector<double> pixels(2048, -1), second(2048, -1);
  const bool read = USB_READ(pixels.data(), second.data()) == 1;
  KQB_FUZZ_CHECK(read == whole,
                 std::string("USB_READ ") + (read ? "took" : "refused") + " \"" + answer.substr(0, 80) + "\"");
  if (read) {
    const auto w = kqb::outside::SimWords(answer);
    for (size_t i = 0; i < 2048; ++i) {
      KQB_FUZZ_CHECK(std::isfinite(pixels[i]) && std::isfinite(second[i]), "a pixel that is no number");
      double v = 0;
      kqb::outside::SimNumber(w[i + 2], v);
      KQB_FUZZ_CHECK(second[i] == v, "the raw frame is the answer's, pixel " + std::to_string(i));
    }
  }
  USB_CLOSE();
  return 0;
}
