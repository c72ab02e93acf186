#include "outside/IT6200/IT6200.h"

#include <mutex>
#include <string>

#include "outside/IT6200/it6200_commands.h"
#include "platform/scpi_line.h"

namespace {

using kqb::it6200::kCommands;

struct Supply {
  std::mutex mu;  // the dialog and the measurement job never call at once, but nothing relies on it
  kqb::ScpiLine line{kCommands.terminator};
};

Supply& Dev() {
  static Supply s;
  return s;
}

void Send(const std::string& command) {
  try {
    Supply& s = Dev();
    std::lock_guard lk(s.mu);
    s.line.Write(command);
  } catch (...) {
  }
}

double Read(const char* query) {
  try {
    Supply& s = Dev();
    std::lock_guard lk(s.mu);
    return s.line.QueryNumber(query, kCommands.replyTimeoutMs).value_or(0.0);
  } catch (...) {
    return 0;
  }
}

std::string Amperes(double milliamperes) { return kqb::ScpiNumber(milliamperes / 1000.0); }

}  // namespace

int32_t IT6200comopen(int32_t port) {
  try {
    Supply& s = Dev();
    std::lock_guard lk(s.mu);
    if (!s.line.Open(port, kCommands.baud)) return 1;
    if (!s.line.Query(kCommands.identify, kCommands.replyTimeoutMs)) {
      s.line.Close();
      return 2;
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

void IT6200ControlMethod(int32_t method) { Send(method == 1 ? kCommands.remote : kCommands.local); }
void IT6200writeMaxVF(double volts) { Send(kCommands.voltageLimit + kqb::ScpiNumber(volts)); }
void IT6200writeMaxmA(double milliamperes) { Send(kCommands.currentLimit + Amperes(milliamperes)); }
void IT6200writeVF(double volts) { Send(kCommands.voltage + kqb::ScpiNumber(volts)); }
void IT6200writemA(double milliamperes) { Send(kCommands.current + Amperes(milliamperes)); }
void IT6200outputset(int32_t on) { Send(on ? kCommands.outputOn : kCommands.outputOff); }
double IT6200readVf() { return Read(kCommands.readVoltage); }
double IT6200readmA() { return Read(kCommands.readCurrent); }
