#include "outside/IT68xx/IT68xx.h"

#include <mutex>
#include <string>

#include "outside/IT68xx/it68xx_commands.h"
#include "platform/scpi_line.h"

namespace {

using kqb::it68xx::kCommands;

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

}  // namespace

int32_t IT68xxcomopen(int32_t port) {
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

void IT68xxControlMethod(int32_t method) { Send(method == 1 ? kCommands.remote : kCommands.local); }
void IT68xxwriteMaxVF(double volts) { Send(kCommands.voltageProtection + kqb::ScpiNumber(volts)); }
void IT68xxwriteVF(double volts) { Send(kCommands.voltage + kqb::ScpiNumber(volts)); }
void IT68xxwritemA(double amperes) { Send(kCommands.current + kqb::ScpiNumber(amperes)); }
void IT68xxoutputset(int32_t on) { Send(on ? kCommands.outputOn : kCommands.outputOff); }
double IT68xxreadVF() { return Read(kCommands.readVoltage); }
double IT68xxreadmA() { return Read(kCommands.readCurrent) * 1000.0; }
