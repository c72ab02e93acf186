// The station's two serial boards: the tester/host board (test current, voltage limits, timings, leakage switch,
// forward voltage and leakage readings, fixture-out flags; it also sends the machine's start frames) and the relay
// board (connects the plus and minus channel of one position, or opens all channels).
//
// Both run at 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control. Tester commands end with ";" and
// carry no line end; relay commands end with CR LF. The relay board answers every command with a reply whose
// characters 3 to 8 are "KQB-R8".
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/config.h"
#include "app/engine/host.h"
#include "app/engine/language.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace kqb {

// A serial line as the board routines see it. SerialPortLine is the real one; tests script their own.
class BoardLine {
 public:
  virtual ~BoardLine() = default;
  // Closes the line if open, applies 115200 8N1 without flow control and opens name ("COM3").
  // keepEvents false also switches the received-characters event off.
  virtual bool Open(const std::string& name, bool keepEvents) = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  // Number of bytes written, -1 when the line is not open or the write failed.
  virtual int WriteStr(std::string_view bytes) = 0;
  virtual int InputCount() const = 0;
  // Takes every character waiting.
  virtual std::string ReadStr() = 0;
  // Empties the input and the output buffer.
  virtual void ClearBuffer() = 0;
  virtual std::string LastError() const = 0;
  // Waits for count characters to be waiting, at most timeoutMs of clk, woken as they arrive; a line without an
  // event for arriving characters sleeps 1 ms of clk.
  virtual void WaitForInput(int count, int timeoutMs, Clock& clk);
  // Takes every character waiting, with the time of clk at which each arrived (a line that does not know takes
  // the time of the read).
  virtual std::string ReadStrTimed(Clock& clk, std::vector<long long>& arrivedAtMs);
};

class SerialPortLine final : public BoardLine {
 public:
  explicit SerialPortLine(SerialPort& port) : port_(port) {}
  bool Open(const std::string& name, bool keepEvents) override;
  void Close() override { port_.Close(); }
  bool Connected() const override { return port_.Connected(); }
  int WriteStr(std::string_view bytes) override { return port_.WriteStr(bytes); }
  int InputCount() const override { return port_.InputCount(); }
  std::string ReadStr() override { return port_.ReadStr(); }
  void ClearBuffer() override { port_.ClearBuffer(); }
  std::string LastError() const override { return port_.LastError(); }
  void WaitForInput(int count, int timeoutMs, Clock& clk) override;
  std::string ReadStrTimed(Clock& clk, std::vector<long long>& arrivedAtMs) override;
  SerialPort& Port() { return port_; }

 private:
  SerialPort& port_;
};

// The four serial ports of the station, alive for the whole process. The tester port is shared: the measurement
// job reads the electrical replies from it, and the main window's start-frame handler reads the start frames from
// it (install that handler with tester.SetOnRxChar; it is kept when the port is reopened by number). TestBusy
// decides who reads.
struct BoardPorts {
  SerialPort testerProbe;  // probes COM1..COM15 for the tester board
  SerialPort relayProbe;   // probes COM1..COM15 for the relay board
  SerialPort tester;       // the tester/host board
  SerialPort relay;        // the relay board

  SerialPortLine testerProbeLine{testerProbe};
  SerialPortLine relayProbeLine{relayProbe};
  SerialPortLine testerLine{tester};
  SerialPortLine relayLine{relay};
};

// Raised when a tester command cannot be written (no tester board found, the port lost): the job that sent it ends.
class SerialPortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the board routines show and read in the windows goes through the job host (status label, status panel 1,
// the leakage box). SwitchRelayPowered and SendPortText are also called from the user-interface thread itself, so
// a host must carry out a call made on that thread directly.

// The electrical values of one lit LED.
struct ElectricalValues {
  float current = 0;  // mA
  float vf = 0;       // V
  float leakage = 0;  // µA
};

// The branches of the test-current and electrical-reading routines for the external supplies (kinds 2 to 4), and
// the external supply's output switch.
class ExternalSupply {
 public:
  virtual ~ExternalSupply() = default;
  // Opens the supply of the configured kind on its port and asks its identity: false when it does not answer.
  virtual bool Open(const TConfigPara& s) = 0;
  virtual int SetTestCurrent(const TConfigPara& s) = 0;  // 1 set, 0 failed
  // 1 read, 0 the supply did not answer (nothing read).
  virtual int ReadElectrical(const TConfigPara& s, ElectricalValues& out) = 0;
  virtual void SetOutput(bool on) = 0;
};

// ---- Pure texts and parses ----

// A number as the tester board takes it: general form, "." as decimal separator, up to 15 significant digits,
// trailing zeros dropped; fixed notation from 0.00001 up to 15 integer digits, else "1.5E-6" style.
std::string FormatTesterNumber(double v);

std::string VoltageLimitCommand(double xianya);  // ":LVFW 30;"
std::string TestCurrentCommand(float testdlMa);  // ":DACI 0.02;"
std::string ReverseVoltageCommand(float fdy);    // ":LVRW 5;"
int LightingTimeMs(const TConfigPara& s, bool leakage);
std::string LightingTimeCommand(const TConfigPara& s, bool leakage);  // ":PTMW 330;"
std::string ForwardDelayCommand(int shijian3);                        // ":TVFW 4;"
std::string ReverseDelayCommand(int shijian2);                        // ":PTRW 20;"
std::string LeakageSwitchCommand(bool on);                            // ":MUAW!;" / ":MUBW!;"
inline constexpr std::string_view kTesterIdentify = ":SN?;";

// "open <plus>+<minus>" CR LF, channels as decimal integers.
std::string RelayOpenCommand(int plus, int minus);
// "close all" CR LF.
std::string RelayCloseAllCommand();
// The reply is judged once at least 8 characters are in: characters 3 to 8 must be "KQB-R8".
bool RelayReplyMatches(std::string_view reply);

// The tester board's electrical reply. With leakage testing: leakage text (A), CR, LF, forward-voltage text (V),
// TAB, 15 characters, 4 status characters. Without: forward-voltage text, TAB, 15 characters, 4 status characters.
struct TesterReply {
  bool ok = false;      // both number fields were numbers
  double leakageA = 0;  // as sent, in A (leakage testing only)
  double vf = 0;        // V
  int fixture = 1;      // 1 in place, -1 station 1's fixture out, -2 station 2's fixture out
};
TesterReply ParseTesterReply(std::string_view text, bool leakage, int station);
// Characters the reply needs before it is read.
inline int TesterReplyLength(bool leakage) { return leakage ? 50 : 35; }
// Where the first complete reply in text ends (after the 4 status characters and the CR LF that may follow them);
// npos while it is incomplete.
std::size_t TesterReplyEnd(std::string_view text, bool leakage);
// How long the reply is awaited by the settings: the light delay + 500 + integration time x AVG, ms.
long long TesterReplyTimeoutMs(const TConfigPara& s);
// What ReadElectrical of the tester board gives.
inline constexpr int kElectricalRead = 1;
inline constexpr int kElectricalTimeout = 0;      // no reply of this position within the time-out
inline constexpr int kElectricalUnreadable = -3;  // a reply whose numbers are not numbers
inline constexpr int kElectricalAmbiguous = -4;   // two replies came where this position's was due: neither is taken

// ---- The routines ----

struct BoardSearchResult {
  int relayPort = 0;   // COM number of the relay board, 0 when not found
  int testerPort = 0;  // COM number of the tester board, 0 when not found
};

class Boards {
 public:
  // The lines may be null where a test does not need them. Texts come from the language table, the clock
  // defaults to CurrentClock(), log lines go to the system log.
  Boards(BoardLine* testerProbe, BoardLine* relayProbe, BoardLine* tester, BoardLine* relay, JobHost& host,
         const TLanguageSet& texts = LanguageSet, Clock* clock = nullptr);
  Boards(BoardPorts& ports, JobHost& host, const TLanguageSet& texts = LanguageSet, Clock* clock = nullptr);

  void SetExternalSupply(ExternalSupply* supply) { supply_ = supply; }
  void SetLogSink(std::function<void(std::string_view)> sink) { log_ = std::move(sink); }

  // 0 opened, -1 failed.
  static int OpenPortByName(BoardLine& port, const std::string& name);
  static int OpenPortByNumber(BoardLine& port, int n);

  // Writes text as it stands; with no port or a closed port shows why in panel 1 of the status bar instead.
  void SendPortText(BoardLine* port, std::string_view text);

  // Switches position p (from 1; 0 opens all channels) of the current station: 1 switched, 0 not.
  int SwitchRelay(const TConfigPara& s, int position);
  // The same for channels given as they are (plus 0 opens all), with the external supply's output switched on,
  // the light delay waited, and the output switched off again on every path. Also called from the
  // user-interface thread while no job runs.
  int SwitchRelayPowered(const TConfigPara& s, int plus, int minus);

  bool ProbeRelayBoard(BoardLine& probe);
  bool ProbeTesterBoard();
  // Finds the relay board, then the tester board, on COM1..COM15 and opens the working ports on them.
  BoardSearchResult FindBoards();

  // Tester commands. They go to the tester port after clearing its buffers and raise SerialPortError when they
  // cannot be written.
  void SendLeakageSwitch();
  int SendVoltageLimit(const TConfigPara& s);
  void SendReverseVoltage(const TConfigPara& s);
  void SendTimings(const TConfigPara& s);
  int SetTestCurrent(const TConfigPara& s);
  // Tester board: 1 read, 0 no reply within the time-out, -3 unreadable reply, -4 two replies that cannot be told
  // apart, -1 station 1's fixture out, -2 station 2's fixture out. The board answers the leakage switch once its
  // lighting time (":PTMW") has passed, so the reply is awaited until that time has passed since the switch, plus
  // 500 ms, and at least as long as the settings' time-out. Only this position's reply is taken, told by when it
  // arrived: a switch whose reply did not come in time is owed one, and while one is owed only a reply that
  // arrives about when this switch's is due (the lighting time after it) is this position's; others are the
  // owed late replies and are discarded. Two replies due alike fail the position rather than pick one.
  // External supplies: 1 read, 0 the supply did not answer.
  int ReadElectrical(const TConfigPara& s, ElectricalValues& out);
  // The lighting time last programmed (":PTMW"), -1 when none was sent since the program started.
  int ProgrammedLightingMs() const { return programmedLightingMs_; }
  // Boards found anew: switches and relay commands they never answered are no longer waited for. (A run's end
  // keeps them: their late replies may still come during the next run.)
  void ForgetUnansweredSwitches();
  // Replies waiting on the tester line are taken as answers to owed switches (at the end of a run, in place of
  // clearing the line, so the count of owed replies stays right).
  void AccountForWaitingReplies();

  // A tester reply within this distance of when this switch's reply is due is this position's while an earlier
  // switch is owed its reply; two replies whose distances differ by less than kRivalMs cannot be told apart.
  static constexpr long long kDueWindowMs = 150;
  static constexpr long long kRivalMs = 50;
  // Owed switches are given up once replies have been owed this long without a break (far beyond any reply the
  // wait allows).
  static constexpr long long kForgetSwitchMs = 10000;

 private:
  struct RelayNotes {
    std::string panel;              // text for status panel 1
    bool lighteningFailed = false;  // the board answered with another model
    std::string log;
  };
  int RelayExchange(const std::string& command, RelayNotes& notes);
  void ShowRelayNotes(const RelayNotes& notes);
  void WriteTester(const std::string& command);
  // One complete tester reply taken from the received text, with the time its last character arrived.
  struct Arrived {
    std::string text;
    long long firstAtMs;  // when its first character arrived
    long long atMs;       // when its last character arrived
  };
  // Moves what the tester line holds into rx_, then every complete reply at the front of it into out.
  void TakeTesterReplies(std::vector<Arrived>& out, bool untilComplete, int need);
  // Replies that are no position's (late replies of earlier switches): logged, and their switch is no longer owed.
  void DiscardReply(const Arrived& r, const char* why);
  void SetSupplyOutput(bool on);
  // Owed switches whose newest is older than kForgetSwitchMs are given up, with what part of a reply is in.
  void ExpireOwedSwitches(long long now);
  void PushOwed(long long sentAt);
  void PopOwed();  // the oldest owed switch has had a reply
  Clock& Clk() { return clock_ ? *clock_ : CurrentClock(); }
  void Log(const std::string& text);

  BoardLine* testerProbe_;
  BoardLine* relayProbe_;
  BoardLine* tester_;
  BoardLine* relay_;
  JobHost& host_;
  Clock* clock_;
  ExternalSupply* supply_ = nullptr;
  const TLanguageSet& texts_;
  std::function<void(std::string_view)> log_;
  std::mutex relayMu_;  // the job thread and the lighting-order dialog never interleave on the relay board
  // Relay commands written whose reply did not come within the poll, oldest first (when written; relay lock).
  std::deque<long long> relayOwed_;
  long long relayOwedSinceMs_ = 0;  // since when relayOwed_ has not been empty

  // The tester's reply bookkeeping (the job thread only).
  int programmedLightingMs_ = -1;
  long long triggerAtMs_ = -1;          // when the last leakage switch (which the board answers) went out
  std::deque<long long> owed_;          // switches whose reply has not come yet, oldest first (when sent)
  long long owedSinceMs_ = 0;           // since when owed_ has not been empty
  std::optional<long long> latencyMs_;  // switch to last reply character, learnt while nothing was owed
  bool probation_ = false;              // owed replies were given up: a reply is taken only when its latency fits
  std::string rx_;                      // received from the tester, not yet taken
  std::vector<long long> rxAt_;         // when each character of rx_ arrived
};

}  // namespace kqb
