// The SCPI command table of the "88xx" supplies: every text the library sends, in one place.
#pragma once

namespace kqb::m88 {

struct CommandTable {
  int baud;
  const char* terminator;
  const char* identify;  // query; any answer means a supply is there
  const char* remote;    // control method 1
  const char* local;     // any other control method
  const char* voltage;   // + number, V
  const char* current;   // + number, A
  const char* outputOn;
  const char* outputOff;
  const char* readVoltage;        // query, V
  const char* readOutputVoltage;  // query, V
  int replyTimeoutMs;
};

inline constexpr CommandTable kCommands{
    .baud = 9600,
    .terminator = "\r\n",
    .identify = "*IDN?",
    .remote = "SYST:REM",
    .local = "SYST:LOC",
    .voltage = "VOLT ",
    .current = "CURR ",
    .outputOn = "OUTP 1",
    .outputOff = "OUTP 0",
    .readVoltage = "MEAS:VOLT?",
    .readOutputVoltage = "FETC:VOLT?",
    .replyTimeoutMs = 500,
};

}  // namespace kqb::m88
