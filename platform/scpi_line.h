// A SCPI instrument on a serial port, as the power-supply libraries reach it: commands are text lines, a query
// is answered by one line. Used by the stand-ins of the supply libraries (outside/); the same code drives a real
// supply or the station simulator's.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial_port.h"

namespace kqb {

class ScpiLine {
 public:
  // terminator ends every command written; a reply line ends with LF (a CR before it is dropped).
  explicit ScpiLine(std::string terminator = "\n") : terminator_(std::move(terminator)) {}

  // Opens COM<com> at the baud rate (closing what was open). False when the port is missing or taken.
  bool Open(int com, int baud);
  void Close();
  bool Connected() const;

  // Writes one command with the terminator; false when the line is not open or the write failed.
  bool Write(std::string_view command);
  // Writes a query and waits up to timeoutMs for its reply line (without the line end). nullopt on silence,
  // a closed line or a failed write. Input left from earlier replies is dropped first.
  std::optional<std::string> Query(std::string_view command, int timeoutMs);
  // A query whose reply is a number (leading/trailing blanks allowed); nullopt when it is not one.
  std::optional<double> QueryNumber(std::string_view command, int timeoutMs);

 private:
  std::string terminator_;
  SerialPort port_;
  std::string pending_;  // received bytes after the last reply line
};

// A number as SCPI arguments carry it: shortest round-trip fixed text, "." as decimal point, whatever the locale.
std::string ScpiNumber(double v);

}  // namespace kqb
