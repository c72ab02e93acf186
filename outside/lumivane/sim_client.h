// The stand-ins' line client of the station simulator's spectrum service ($KQB_SIM): one request line, one
// answer line. Shared by the Lumivane and OmniDriver stand-ins.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kqb::outside {

class SimClient {
 public:
  SimClient() = default;
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  // Connects to the socket named by $KQB_SIM; false when it is unset or nobody listens.
  bool Connect();
  void Close();
  bool Connected() const { return fd_ >= 0; }
  // Sends one request and waits for its answer line (without the line end). False (and closed) on a lost line.
  bool Ask(const std::string& request, std::string& answer, int waitMs);

 private:
  int fd_ = -1;
  std::string pending_;
};

// Blank-separated words of an answer.
std::vector<std::string_view> SimWords(std::string_view s);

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

}  // namespace kqb::outside
