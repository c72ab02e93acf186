#include "outside/IT68xx/IT68xx.h"

#include <string>

#include "outside/IT68xx/it68xx_commands.h"
#include "platform/scpi_line.h"

namespace {

using kqb::it68xx::kCommands;

constinit kqb::ScpiSupply gSupply(kCommands);

void Send(const std::string& command) { gSupply.Send(command); }
double Read(const char* query) { return gSupply.Read(query); }

}  // namespace

int32_t IT68xxcomopen(int32_t port) { return gSupply.Open(port); }

void IT68xxControlMethod(int32_t method) { Send(method == 1 ? kCommands.remote : kCommands.local); }
void IT68xxwriteMaxVF(double volts) { Send(kCommands.voltageProtection + kqb::ScpiNumber(volts)); }
void IT68xxwriteVF(double volts) { Send(kCommands.voltage + kqb::ScpiNumber(volts)); }
void IT68xxwritemA(double amperes) { Send(kCommands.current + kqb::ScpiNumber(amperes)); }
void IT68xxoutputset(int32_t on) { Send(on ? kCommands.outputOn : kCommands.outputOff); }
double IT68xxreadVF() { return Read(kCommands.readVoltage); }
double IT68xxreadmA() { return Read(kCommands.readCurrent) * 1000.0; }
