// The simulator's fixture file: stations, positions with their LEDs, and which COM number carries which device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/spectra.h"
#include "sim/supply.h"

namespace kqb::sim {

struct Position {
  Spd led;                  // Kind None: no LED seated
  std::string spec;         // the position's description as written, for the state query
  double level = 1;         // light level (scales the spectrum)
  double vf = 3.0;          // forward voltage, V
  double irMicroA = 0.01;   // leakage, µA
  int plus = 0, minus = 0;  // relay channels that light it
};

struct Station {
  std::vector<Position> positions;
};

struct RelayConfig {
  int port = 0;
  std::string model = "KQB-R8";
  std::string prefix = "OK";  // the reply is prefix + model + CR LF
  int replyDelayMs = 1;
};

struct TesterConfig {
  int port = 0;
  std::string id = "SN:KQB-SIM-0001";  // reply to the identification, followed by CR LF
  int replyDelayMs = -1;               // -1: the lighting time last programmed (":PTMW")
};

struct Fixture {
  uint64_t seed = 1;
  std::vector<Station> stations;  // one or two
  RelayConfig relay;
  TesterConfig tester;
  std::vector<DeviceModel> spectrometers;
  std::vector<SupplyConfig> supplies;  // programmable power supplies ([supply] sections)
};

// Reads a fixture file; false with a message naming the line when it is not usable.
bool LoadFixture(const std::string& path, Fixture& out, std::string& error);
// The same from text; CSV files are looked up relative to baseDir.
bool ParseFixture(const std::string& text, const std::string& baseDir, Fixture& out, std::string& error);

}  // namespace kqb::sim
