// The station simulator: relay board, tester/host board and serial spectrometers on pseudo-terminals linked as
// <comdir>/COM<n>, a spectrum service and fault injection through control commands, and a traffic transcript.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "sim/fixture.h"

namespace kqb::sim {

class Simulator {
 public:
  explicit Simulator(Fixture fixture);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Writes every line of traffic to the file (appending). Call before Start.
  bool SetTranscript(const std::string& path, std::string& error);
  // Creates the pseudo-terminals and links them as <comDir>/COM<n>; starts serving them.
  bool Start(const std::string& comDir, std::string& error);
  // Serves the control commands on a unix stream socket at path (several paths may be served). Call after Start.
  bool Listen(const std::string& socketPath, std::string& error);
  // Stops serving and removes the links and sockets this simulator created. Safe to call twice.
  void Stop();

  // One control command (see sim/README.md); the answer line without its line end: "OK ..." or "ERR ...".
  std::string Control(std::string_view line);

  // Path of the link for a COM number (empty before Start).
  std::string LinkPath(int com) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kqb::sim
