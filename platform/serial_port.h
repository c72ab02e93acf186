// Serial port in place of the serial component of the original platform: raw mode, exclusive open, one reader
// thread per open port that fills a locked receive buffer and raises the received-characters event once per batch.
// COM<n> maps to $KQB_COMDIR/COM<n> when that variable is set, else to /dev/ttyS<n-1>.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kqb {

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void SetPort(std::string name);  // "COM3"
  const std::string& Port() const;
  void SetBaudRate(int baud);  // default 115200; 8 data bits, no parity, 1 stop bit, no flow control

  // Opens the port exclusively; false on failure (LastError() says why). Opening an open port reopens it.
  bool Open();
  void Close();
  bool Connected() const;

  // Writes all bytes; the number written, or -1 when the port is not open or the write failed.
  int WriteStr(std::string_view bytes);
  // Characters waiting in the receive buffer.
  int InputCount() const;
  // Waits until at least count characters are waiting (woken by the reader as each batch arrives), the line is
  // lost or the port closes, or timeoutMs passes. True when the characters are there.
  bool WaitForInput(int count, int timeoutMs);
  // Takes up to count characters from the receive buffer (count < 0: all).
  std::string ReadStr(int count = -1);
  // Takes every character waiting; arrivedMs gets, for each, when the reader received it (SteadyNowMs time).
  std::string ReadStrTimed(std::vector<long long>& arrivedMs);
  // The monotonic clock of those times, in ms.
  static long long SteadyNowMs();
  void ClearBuffer();

  // Called from the reader thread with the number of characters now waiting, once per received batch.
  // The handler must not call Close() of this port.
  void SetOnRxChar(std::function<void(int count)> handler);

  std::string LastError() const;

  // Device path of a COM name ("COM3" -> $KQB_COMDIR/COM3 or /dev/ttyS2); empty for a name of other form.
  static std::string DevicePath(std::string_view comName);
  // COM names (COM1 to COM256) whose device exists, in number order: the system's list of serial ports.
  static std::vector<std::string> ListPorts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kqb
