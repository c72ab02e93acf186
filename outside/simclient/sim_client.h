// The stand-ins' line client of the station simulator's spectrum service ($KQB_SIM, unix stream): one request
// line, one answer line. Shared by every USB-type stand-in (USB, CH375DLL, ezusb, leducore, Lumivane,
// OmniDriver); linked into each privately, so it adds nothing to their export tables.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kqb::outside {

// How long a connect may wait for the simulator to take the connection.
inline constexpr int kSimConnectWaitMs = 5000;
// How long the simulator may take to answer a request beyond the time the request itself asks for.
inline constexpr int kSimAnswerSlackMs = 10000;

class SimClient {
 public:
  SimClient() = default;
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;
  SimClient(SimClient&& other) noexcept;
  SimClient& operator=(SimClient&& other) noexcept;

  // Connects (again) to the socket named by $KQB_SIM; false when it is unset, nobody listens, or the simulator
  // does not take the connection within waitMs.
  bool Connect(int waitMs = kSimConnectWaitMs);
  void Close();
  bool Connected() const { return fd_ >= 0; }
  // Sends one request and waits up to waitMs for its answer line (without the line end). False on a lost line or
  // no answer in time; the connection is then closed, so a late answer is never taken for the next request's.
  bool Ask(const std::string& request, std::string& answer, int waitMs);

 private:
  int fd_ = -1;
  std::string pending_;  // bytes received after the last answer line
};

// Blank-separated words of an answer.
std::vector<std::string_view> SimWords(std::string_view s);
// A whole word as a number: false on anything but exactly one (finite) number; `out` is left as it was then.
bool SimNumber(std::string_view w, double& out);
bool SimNumber(std::string_view w, long long& out);
// True when the DEVICES answer words (as SimWords gives them) are OK and name `name`.
bool SimListed(const std::vector<std::string_view>& words, std::string_view name);

// What the simulator tells of one spectrometer (INFO).
struct SimDeviceInfo {
  int pixels = 0;
  std::array<double, 6> coefficients{};
  double fullscale = 65535, dark = 0, saturation = 65535;
  int darkFirst = 0, darkLast = -1;
};

// Names of the simulated spectrometers (DEVICES); false when the service does not answer.
bool SimDevices(SimClient& c, std::vector<std::string>& names);
bool SimInfo(SimClient& c, const std::string& name, SimDeviceInfo& info);
// One frame (SPECTRUM name 0 ms averaging): false on any failure.
bool SimSpectrum(SimClient& c, const std::string& name, int timeMs, int averaging, std::vector<double>& values);
// The raw answer line to "SPECTRUM name pixels timeMs" (and " averaging" when averaging > 0), waiting up to
// waitMs; the caller checks the frame in its device's own way. False when no answer came (connection closed).
bool SimSpectrumAnswer(SimClient& c, const std::string& name, int pixels, int timeMs, int averaging, int waitMs,
                       std::string& answer);

}  // namespace kqb::outside
