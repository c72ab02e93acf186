// The SCPI command table of the "IT62xx" supplies: every text the library sends, in one place. SCPI currents
// are in A; the library converts the mA of its calls.
#pragma once

namespace kqb::it6200 {

struct CommandTable {
  int baud;
  const char* terminator;
  const char* identify;      // query; any answer means a supply is there
  const char* remote;        // control method 1
  const char* local;         // any other control method
  const char* voltageLimit;  // + number, V
  const char* currentLimit;  // + number, A
  const char* voltage;       // + number, V
  const char* current;       // + number, A
  const char* outputOn;
  const char* outputOff;
  const char* readVoltage;  // query, V
  const char* readCurrent;  // query, A
  int replyTimeoutMs;
};

inline constexpr CommandTable kCommands{
    .baud = 9600,
    .terminator = "\n",
    .identify = "*IDN?",
    .remote = "SYST:REM",
    .local = "SYST:LOC",
    .voltageLimit = "VOLT:LIM ",
    .currentLimit = "CURR:LIM ",
    .voltage = "VOLT ",
    .current = "CURR ",
    .outputOn = "OUTP ON",
    .outputOff = "OUTP OFF",
    .readVoltage = "MEAS:VOLT?",
    .readCurrent = "MEAS:CURR?",
    .replyTimeoutMs = 500,
};

}  // namespace kqb::it6200
