// The EZ-USB device calls over the station simulator's spectrum service. Device n is the simulator's
// spectrometer "ezusb<n>"; each open handle has its own connection to the simulator ($KQB_SIM) and plays the
// device side of the endpoint commands: 02 33 LL HH on endpoint 0x02 sets the integration time, 01 55 00 04 01 77
// 00 01 takes a spectrum, and a read of endpoint 0x86 returns that spectrum as a 4160-byte block.
#include "outside/ezusb/ezusb.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/simclient/sim_client.h"
#include "platform/ascii.h"

namespace {

using kqb::outside::SimClient;
using kqb::outside::SimWords;

constexpr int kPixels = 2048;
constexpr int kDarkWords = 18;
constexpr int kFirstDarkPixel = 12;  // pixels 12 to 29 of the detector never see light
constexpr std::size_t kBlockBytes = 4160;
constexpr std::size_t kHeaderBytes = 38;
constexpr std::size_t kEndpointOffset = 13;
constexpr uint8_t kEndpointOut = 0x02;
constexpr uint8_t kEndpointIn = 0x86;
// An answer may take this long beyond the integration time.
constexpr int kAnswerSlackMs = kqb::outside::kSimAnswerSlackMs;
constexpr const char* kLegacyPrefix = "\\\\.\\EZUSB-";
constexpr const char* kInterfacePrefix = "\\\\?\\kqbsim#";

struct Handle {
  SimClient sim;     // not connected: the device went away
  std::string name;  // simulator spectrometer "ezusb<n>"
  int timeMs = 100;
  std::optional<std::vector<uint8_t>> block;  // spectrum taken and not yet read
};

struct Devices {
  std::mutex mu;
  std::map<int32_t, Handle> open;
  int32_t next = 1;
};

Devices& Dev() {
  static Devices d;
  return d;
}

bool IsEzusbName(std::string_view w) {
  if (w.size() < 6 || w.substr(0, 5) != "ezusb") return false;
  return std::all_of(w.begin() + 5, w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The simulator's EZ-USB spectrometers in its own order; nullopt when no simulator answers.
std::optional<std::vector<std::string>> SimulatorDevices() {
  SimClient sim;
  if (!sim.Connect()) return std::nullopt;
  std::string answer;
  const bool ok = sim.Ask("DEVICES", answer, kAnswerSlackMs);
  sim.Close();
  if (!ok) return std::nullopt;
  const auto words = SimWords(answer);
  if (words.empty() || words[0] != "OK") return std::nullopt;
  std::vector<std::string> out;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (IsEzusbName(words[i])) out.emplace_back(words[i]);
  return out;
}

std::string InterfacePath(const std::string& name) {
  return std::string(kInterfacePrefix) + name + "#" + EZUSB_CYUSB_GUID;
}

// Simulator name of a device path; empty when the path names no EZ-USB device.
std::string NameOfPath(std::string_view path) {
  const std::string up = kqb::AsciiUpper(path);
  const std::string legacy = kqb::AsciiUpper(kLegacyPrefix);
  if (up.size() == legacy.size() + 1 && up.compare(0, legacy.size(), legacy) == 0 && up.back() >= '0' &&
      up.back() <= '9')
    return std::string("ezusb") + up.back();
  const std::string iface = kqb::AsciiUpper(kInterfacePrefix);
  const std::string tail = std::string("#") + EZUSB_CYUSB_GUID;
  if (up.size() > iface.size() + tail.size() && up.compare(0, iface.size(), iface) == 0 &&
      up.compare(up.size() - tail.size(), tail.size(), tail) == 0) {
    const std::string name = kqb::AsciiLower(path.substr(iface.size(), path.size() - iface.size() - tail.size()));
    if (IsEzusbName(name)) return name;
  }
  return {};
}

bool SameGuid(const char* guid) {
  if (!guid) return false;
  std::string g = kqb::AsciiUpper(guid);
  if (g.size() == 36) g = "{" + g + "}";
  return g == EZUSB_CYUSB_GUID;
}

// Takes a spectrum at the held time: 2048 pixel words, low byte first (the 16 bits of the count, so counts above
// 32767 read back negative as on the device), 18 dark words from the detector's unlit pixels, 28 bytes 0.
// False when the simulator did not answer at all (the device went away). An answer without a whole frame (the
// device does not answer, or its values are no spectrum) leaves no spectrum to read, so the next read fails; a
// spectrum taken before and not read is never handed out for this start.
bool TakeSpectrum(Handle& h) {
  h.block.reset();
  std::string answer;
  if (!kqb::outside::SimSpectrumAnswer(h.sim, h.name, kPixels, h.timeMs, 0, h.timeMs + kAnswerSlackMs, answer))
    return false;
  const auto words = SimWords(answer);
  long long count = 0;
  if (words.size() != 2 + kPixels || words[0] != "OK" || !kqb::outside::SimNumber(words[1], count) || count != kPixels)
    return true;
  std::vector<uint16_t> pixels(kPixels);
  for (int i = 0; i < kPixels; ++i) {
    long long v = 0;
    if (!kqb::outside::SimNumber(words[static_cast<std::size_t>(2 + i)], v)) return true;
    pixels[static_cast<std::size_t>(i)] = static_cast<uint16_t>(v & 0xFFFF);
  }
  std::vector<uint8_t> block(kBlockBytes, 0);
  auto put = [&](int word, uint16_t v) {
    block[static_cast<std::size_t>(2 * word)] = static_cast<uint8_t>(v & 0xFF);
    block[static_cast<std::size_t>(2 * word + 1)] = static_cast<uint8_t>(v >> 8);
  };
  for (int k = 0; k < kPixels; ++k) put(k, pixels[static_cast<std::size_t>(k)]);
  for (int d = 0; d < kDarkWords; ++d) put(kPixels + d, pixels[static_cast<std::size_t>(kFirstDarkPixel + d)]);
  h.block = std::move(block);
  return true;
}

// An OUT transfer to endpoint 0x02: the device acts on the two commands it knows and takes any other data.
bool BulkOut(Handle& h, const uint8_t* data, uint32_t length) {
  static constexpr uint8_t kStart[] = {0x01, 0x55, 0x00, 0x04, 0x01, 0x77, 0x00, 0x01};
  if (length == 4 && data[0] == 0x02 && data[1] == 0x33) {
    h.timeMs = data[2] | (data[3] << 8);
    return true;
  }
  if (length == sizeof kStart && std::memcmp(data, kStart, sizeof kStart) == 0) return TakeSpectrum(h);
  return true;
}

}  // namespace

KQB_EZUSB_API int32_t EZUSB_FindInterface(const char* guid, int32_t index, char* path, int32_t pathSize) {
  if (!SameGuid(guid)) return EZUSB_NO_INFO_SET;
  const auto devices = SimulatorDevices();
  if (!devices || index < 0 || static_cast<std::size_t>(index) >= devices->size()) return EZUSB_NO_INTERFACE;
  const std::string p = InterfacePath((*devices)[static_cast<std::size_t>(index)]);
  if (!path || pathSize <= 0 || p.size() + 1 > static_cast<std::size_t>(pathSize)) return EZUSB_NO_INTERFACE;
  std::memcpy(path, p.c_str(), p.size() + 1);
  return EZUSB_FOUND;
}

KQB_EZUSB_API int32_t EZUSB_Open(const char* path) {
  if (!path) return EZUSB_INVALID_HANDLE;
  const std::string name = NameOfPath(path);
  if (name.empty()) return EZUSB_INVALID_HANDLE;
  const auto devices = SimulatorDevices();
  if (!devices || std::find(devices->begin(), devices->end(), name) == devices->end()) return EZUSB_INVALID_HANDLE;
  Handle h;
  if (!h.sim.Connect()) return EZUSB_INVALID_HANDLE;
  h.name = name;
  Devices& d = Dev();
  std::lock_guard lk(d.mu);
  const int32_t id = d.next++;
  if (d.next <= 0) d.next = 1;
  d.open.emplace(id, std::move(h));
  return id;
}

KQB_EZUSB_API int32_t EZUSB_IoControl(int32_t handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                                      uint32_t outLength, uint32_t* returned) {
  if (returned) *returned = 0;
  Devices& d = Dev();
  std::lock_guard lk(d.mu);
  const auto it = d.open.find(handle);
  if (it == d.open.end() || code != EZUSB_IOCTL_BULK_TRANSFER || !in || inLength < kHeaderBytes) return 0;
  Handle& h = it->second;
  if (!h.sim.Connected()) return 0;  // the device went away
  const uint8_t endpoint = static_cast<const uint8_t*>(in)[kEndpointOffset];
  if (endpoint == kEndpointOut) {
    if (!out && outLength > 0) return 0;
    if (!BulkOut(h, static_cast<const uint8_t*>(out), outLength)) {
      h.sim.Close();
      return 0;
    }
    if (returned) *returned = outLength;
    return 1;
  }
  if (endpoint == kEndpointIn) {
    // Nothing to send: the read never completes on the device and the driver gives up.
    if (!h.block || (!out && outLength > 0)) return 0;
    const uint32_t n = std::min<uint32_t>(outLength, static_cast<uint32_t>(h.block->size()));
    std::memcpy(out, h.block->data(), n);
    h.block.reset();
    if (returned) *returned = n;
    return 1;
  }
  return 0;
}

KQB_EZUSB_API int32_t EZUSB_Close(int32_t handle) {
  Devices& d = Dev();
  std::lock_guard lk(d.mu);
  const auto it = d.open.find(handle);
  if (it == d.open.end()) return 0;
  d.open.erase(it);  // closes its connection
  return 1;
}
