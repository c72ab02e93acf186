// The simulator's inside, shared by its three files and private to sim/: simulator.cpp the pseudo-terminals, the
// port threads, the transcript and the control sockets; peer_replies.cpp what the relay board, the tester board,
// the serial spectrometers and the supplies answer; control_commands.cpp the control commands.
#pragma once
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/simulator.h"
#include "sim/spectra.h"
#include "sim/supply.h"

namespace kqb::sim {

enum class Role { Relay, Tester, Spectrometer, Supply };

enum class FaultKind { None, NoReply, Late, Garbage, Split, Model, Short, Negative, Stuck, Behind };

struct Fault {
  FaultKind kind = FaultKind::None;
  int ms = 0;        // Late: extra delay; Split: gap between the parts; Behind: gap after the next reply
  std::string text;  // Model: the model string or identification to answer with
  bool once = false;
};

// Bytes as readable text (simulator.cpp).
std::string Escape(std::string_view b);

struct Simulator::Impl {
  struct Port {
    int com = 0;
    Role role = Role::Relay;
    int device = -1;  // index into fixture.spectrometers
    int master = -1, slave = -1;
    std::string slaveName, link;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::multimap<long long, std::string> due;  // scheduled writes by time
    std::string in;                             // bytes not yet forming a command
    Fault fault;
    std::string last;  // last command received, as text
    long long count = 0;
    int heldTime = 100;  // serial spectrometer: integration time held
    // A reply held back to go out right behind the port's next reply (fault Behind), and the gap before it.
    std::string behind;
    int behindGapMs = 1;
    std::unique_ptr<SupplyPeer> supply;  // power supply
  };

  Fixture fx;
  mutable std::mutex mu;  // everything below but the transcript
  std::vector<std::unique_ptr<Port>> ports;
  std::atomic<bool> running{false};
  std::string comDir;

  // Lighting and tester state.
  bool relayOpen = false;
  int plus = 0, minus = 0;
  int litStation = 0, litPosition = 0;  // 0: none
  bool leakage = false;
  std::map<std::string, std::string> settings;  // "PTMW" -> "330" as received
  bool fixtureOut[2] = {false, false};
  std::vector<Rng> devRng;
  std::vector<Fault> usbFaults;  // per spectrometer: the fault of one served only through SPECTRUM and INFO
  Rng faultRng{7};

  // Transcript.
  std::mutex logMu;
  std::ofstream log;

  // Control sockets.
  struct Listener {
    int fd = -1;
    std::string path;
  };
  std::vector<Listener> listeners;
  std::thread ctlThread;
  int ctlWake[2] = {-1, -1};
  std::atomic<bool> ctlRunning{false};

  explicit Impl(Fixture f) : fx(std::move(f)) {
    for (size_t i = 0; i < fx.spectrometers.size(); ++i) devRng.emplace_back(fx.seed * 1000003ull + i + 1);
    usbFaults.resize(fx.spectrometers.size());
    faultRng = Rng(fx.seed ^ 0x5eed);
  }

  // Transcript and port threads (simulator.cpp).
  void Log(const std::string& who, char dir, std::string_view bytes);
  static std::string Name(const Port& p) { return "COM" + std::to_string(p.com); }
  void Wake(Port& p);
  void Schedule(Port& p, int delayMs, std::string bytes);
  void WriteAll(Port& p, const std::string& bytes);
  void PortLoop(Port& p);
  bool AddPort(int com, Role role, int device, std::string& error);
  void ClosePort(Port& p);
  void RemoveLink(Port& p);
  void ControlLoop();

  // The peers' replies (peer_replies.cpp).
  Fault TakeFault(Port& p);
  void Reply(Port& p, int delayMs, std::string bytes, const Fault& f);
  void Light(int station, int position);
  void FindLit();
  const Position* LitPosition() const;
  double Setting(const char* key, double def) const;
  void Input(Port& p, std::string_view bytes);
  void RelayInput(Port& p, std::string_view bytes);
  void RelayLine(Port& p, const std::string& line);
  void TesterInput(Port& p, std::string_view bytes);
  void TesterCommand(Port& p, const std::string& body);
  std::string MeasurementReply(const Fault& f);
  void SpectrometerInput(Port& p, std::string_view bytes);
  void SetTime(Port& p, const std::string& c);
  std::vector<double> Frame(int device, int pixels, int timeMs, int averaging);
  void SendFrame(Port& p);
  void SupplyInput(Port& p, std::string_view bytes);

  // Control commands (control_commands.cpp).
  Port* FindRole(Role r);
  Port* FindPeer(std::string_view word);
  int FindUsbSpectrometer(std::string_view name) const;
  Fault TakeUsbFault(int dev, bool spectrum);
  std::string UsbFault(int dev, const std::vector<std::string>& w);
  std::string ControlOne(std::string_view line);
  std::string Command(std::string_view line);
  std::string State();
};

}  // namespace kqb::sim
