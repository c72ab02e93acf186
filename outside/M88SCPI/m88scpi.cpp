#include "outside/M88SCPI/M88SCPI.h"

#include <string>

#include "outside/M88SCPI/m88_commands.h"
#include "platform/scpi_line.h"

namespace {

using kqb::m88::kCommands;

constinit kqb::ScpiSupply gSupply(kCommands);

void Send(const std::string& command) { gSupply.Send(command); }
double Read(const char* query) { return gSupply.Read(query); }

}  // namespace

int32_t M88_OpenCom(int32_t port) { return gSupply.Open(port); }

void M88ControlMethod(int32_t method) { Send(method == 1 ? kCommands.remote : kCommands.local); }
void M88WriteVF(double volts) { Send(kCommands.voltage + kqb::ScpiNumber(volts)); }
void M88WriteMA(double amperes) { Send(kCommands.current + kqb::ScpiNumber(amperes)); }
void M88OutPutSet(int32_t on) { Send(on ? kCommands.outputOn : kCommands.outputOff); }
double M88ReadVF() { return Read(kCommands.readVoltage); }
double M88ReadOutVF() { return Read(kCommands.readOutputVoltage); }
