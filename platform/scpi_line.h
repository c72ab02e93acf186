// A SCPI instrument on a serial port, as the power-supply libraries reach it: commands are text lines, a query
// is answered by one line. Used by the stand-ins of the supply libraries (outside/); the same code drives a real
// supply or the station simulator's.
#pragma once
#include <cstdint>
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

// The one supply behind a supply library's C calls: its line, a lock around every dialog, and calls that never
// throw. Each library keeps one at namespace scope (constinit); the line itself is made on first use.
class ScpiSupply {
 public:
  struct Settings {
    const char* terminator;
    int baud;
    const char* identify;  // query; any answer means a supply is there
    int replyTimeoutMs;
  };

  explicit constexpr ScpiSupply(Settings settings) noexcept : settings_(settings) {}
  // From a library's command table (any struct with these four fields).
  template <class Table>
  explicit constexpr ScpiSupply(const Table& t) noexcept
      : ScpiSupply(Settings{t.terminator, t.baud, t.identify, t.replyTimeoutMs}) {}

  // Opens COM<com> and asks the identity: 0 opened, 1 the port cannot be opened, 2 no answer (closed again).
  int32_t Open(int com) noexcept;
  // Writes one command; nothing happens before a successful open.
  void Send(const std::string& command) noexcept;
  // A query answered by a number; 0 when the supply is not open, silent or answers something else.
  double Read(const char* query) noexcept;

 private:
  ScpiLine& Line();  // under mu_

  Settings settings_;
  std::mutex mu_;  // the dialog and the measurement job never call at once, but nothing relies on it
  std::optional<ScpiLine> line_;
};

// A number as SCPI arguments carry it: shortest round-trip fixed text, "." as decimal point, whatever the locale.
std::string ScpiNumber(double v);

}  // namespace kqb
