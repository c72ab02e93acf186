#include "outside/IT6200/IT6200.h"

#include <string>

#include "outside/IT6200/it6200_commands.h"
#include "platform/scpi_line.h"

namespace {

using kqb::it6200::kCommands;

constinit kqb::ScpiSupply gSupply(kCommands);

void Send(const std::string& command) { gSupply.Send(command); }
double Read(const char* query) { return gSupply.Read(query); }

std::string Amperes(double milliamperes) { return kqb::ScpiNumber(milliamperes / 1000.0); }

}  // namespace

int32_t IT6200comopen(int32_t port) { return gSupply.Open(port); }

void IT6200ControlMethod(int32_t method) { Send(method == 1 ? kCommands.remote : kCommands.local); }
void IT6200writeMaxVF(double volts) { Send(kCommands.voltageLimit + kqb::ScpiNumber(volts)); }
void IT6200writeMaxmA(double milliamperes) { Send(kCommands.currentLimit + Amperes(milliamperes)); }
void IT6200writeVF(double volts) { Send(kCommands.voltage + kqb::ScpiNumber(volts)); }
void IT6200writemA(double milliamperes) { Send(kCommands.current + Amperes(milliamperes)); }
void IT6200outputset(int32_t on) { Send(on ? kCommands.outputOn : kCommands.outputOff); }
double IT6200readVf() { return Read(kCommands.readVoltage); }
double IT6200readmA() { return Read(kCommands.readCurrent); }
