#include "app/engine/boards.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/engine/log.h"
#include "app/engine/shared_routines.h"
#include "platform/exception_text.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

constexpr int kRelayPollMs = 20;
constexpr int kRelayWaitMs = 1000;
// Owed relay replies are given up once the oldest owed command is this old.
constexpr long long kRelayOwedExpiryMs = 5000;
constexpr int kTesterProbePollMs = 50;
constexpr int kTesterProbeWaitMs = 1000;
constexpr int kTimingGapMs = 100;
constexpr int kSearchFirstCom = 1;
constexpr int kSearchLastCom = 15;
constexpr std::string_view kRelayModel = "KQB-R8";

const std::string& RelayLineEnd() {
  static const std::string kEnd = [] {
    std::string end;
    HexPairsToBytes("0d0a", end);
    return end;
  }();
  return kEnd;
}

std::string ComName(int n) { return "COM" + std::to_string(n); }

// A printable form of received bytes for the log.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(char(c));
    } else {
      out += FormatC("\\x%02X", c);
    }
  }
  return out;
}

}  // namespace

// ---- Lines ----

void BoardLine::WaitForInput(int, int, Clock& clk) { clk.SleepMs(1); }

std::string BoardLine::ReadStrTimed(Clock& clk, std::vector<long long>& arrivedAtMs) {
  std::string text = ReadStr();
  arrivedAtMs.insert(arrivedAtMs.end(), text.size(), clk.NowMs());
  return text;
}

void SerialPortLine::WaitForInput(int count, int timeoutMs, Clock& clk) {
  // The reader's event ends the wait as the characters arrive; otherwise it ends after timeoutMs. A clock that
  // did not move meanwhile (one a test injected) is moved by the time that passed, so a time-out counted on it
  // still comes.
  const long long before = clk.NowMs();
  const long long steadyBefore = SerialPort::SteadyNowMs();
  port_.WaitForInput(count, std::max(1, timeoutMs));
  if (clk.NowMs() == before)
    clk.SleepMs(static_cast<int>(std::max<long long>(1, SerialPort::SteadyNowMs() - steadyBefore)));
}

std::string SerialPortLine::ReadStrTimed(Clock& clk, std::vector<long long>& arrivedAtMs) {
  std::vector<long long> steady;
  std::string text = port_.ReadStrTimed(steady);
  // The port's times are its own monotonic clock: told on clk by how long ago each character came.
  const long long nowClk = clk.NowMs(), nowSteady = SerialPort::SteadyNowMs();
  arrivedAtMs.reserve(arrivedAtMs.size() + steady.size());
  for (const long long t : steady) arrivedAtMs.push_back(nowClk - (nowSteady - t));
  return text;
}

bool SerialPortLine::Open(const std::string& name, bool keepEvents) {
  port_.Close();
  if (!keepEvents) port_.SetOnRxChar(nullptr);
  port_.SetBaudRate(115200);
  port_.SetPort(name);
  return port_.Open();
}

// ---- Texts and parses ----

std::string FormatTesterNumber(double v) { return std::isfinite(v) ? FormatGeneral15(v) : "0"; }

std::string VoltageLimitCommand(double xianya) { return ":LVFW " + FormatTesterNumber(xianya) + ";"; }

std::string TestCurrentCommand(float testdlMa) {
  return ":DACI " + FormatTesterNumber(double(testdlMa) / 1000.0) + ";";
}

std::string ReverseVoltageCommand(float fdy) { return ":LVRW " + FormatTesterNumber(double(fdy)) + ";"; }

int LightingTimeMs(const TConfigPara& s, bool leakage) {
  // Summed wide and held to the int range: the settings file's numbers must not overflow the sum.
  const long long ms = static_cast<long long>(LightDelayMs(s)) + s.shijian1 +
                       static_cast<long long>(s.jifentime) * s.AVG + (leakage ? 50 : 0);
  return static_cast<int>(std::clamp<long long>(ms, INT32_MIN, INT32_MAX));
}

std::string LightingTimeCommand(const TConfigPara& s, bool leakage) {
  return ":PTMW " + std::to_string(LightingTimeMs(s, leakage)) + ";";
}

std::string ForwardDelayCommand(int shijian3) { return ":TVFW " + std::to_string(shijian3) + ";"; }

std::string ReverseDelayCommand(int shijian2) { return ":PTRW " + std::to_string(shijian2) + ";"; }

std::string LeakageSwitchCommand(bool on) { return on ? ":MUAW!;" : ":MUBW!;"; }

std::string RelayOpenCommand(int plus, int minus) {
  return "open " + std::to_string(plus) + "+" + std::to_string(minus) + RelayLineEnd();
}

std::string RelayCloseAllCommand() { return "close all" + RelayLineEnd(); }

bool RelayReplyMatches(std::string_view reply) { return reply.size() >= 8 && reply.substr(2, 6) == kRelayModel; }

namespace {
// Where a relay reply at the front of text ends: its 8 characters and the line end that follows them; npos
// while fewer than 8 are in.
std::size_t RelayReplyEnd(std::string_view text) {
  if (text.size() < 8) return std::string_view::npos;
  std::size_t end = 8;
  while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
  return end;
}
}  // namespace

TesterReply ParseTesterReply(std::string_view text, bool leakage, int station) {
  TesterReply r;
  size_t vfStart = 0;
  if (leakage) {
    const size_t cr = text.find('\r');
    if (cr == std::string_view::npos) return r;
    auto leak = ParseFloat(text.substr(0, cr));
    if (!leak) return r;
    r.leakageA = *leak;
    vfStart = cr + 2;  // the line feed after the CR is skipped
    if (vfStart > text.size()) return r;
  }
  const size_t tab = text.find('\t', vfStart);
  if (tab == std::string_view::npos) return r;
  auto vf = ParseFloat(text.substr(vfStart, tab - vfStart));
  if (!vf) return r;
  r.vf = *vf;
  r.ok = true;
  // Status characters: the 16th to 19th character after the TAB.
  const std::string_view status = tab + 16 < text.size() ? text.substr(tab + 16, 4) : std::string_view{};
  if (status.substr(0, std::min<size_t>(2, status.size())) == "AL" && station == 1) {
    r.fixture = -1;
  } else if (status.size() >= 4 && status.substr(2, 2) == "BL" && station == 2) {
    r.fixture = -2;
  }
  return r;
}

std::size_t TesterReplyEnd(std::string_view text, bool leakage) {
  std::size_t vfStart = 0;
  if (leakage) {
    const std::size_t cr = text.find('\r');
    if (cr == std::string_view::npos) return std::string_view::npos;
    vfStart = cr + 2;
    if (vfStart > text.size()) return std::string_view::npos;
  }
  const std::size_t tab = text.find('\t', vfStart);
  if (tab == std::string_view::npos || tab + 20 > text.size()) return std::string_view::npos;
  std::size_t end = tab + 20;
  if (end < text.size() && text[end] == '\r') ++end;
  if (end < text.size() && text[end] == '\n') ++end;
  return end;
}

long long TesterReplyTimeoutMs(const TConfigPara& s) {
  return static_cast<long long>(LightDelayMs(s)) + 500 + static_cast<long long>(s.jifentime) * s.AVG;
}

// ---- Routines ----

Boards::Boards(BoardLine* testerProbe, BoardLine* relayProbe, BoardLine* tester, BoardLine* relay, JobHost& host,
               const TLanguageSet& texts, Clock* clock)
    : testerProbe_(testerProbe),
      relayProbe_(relayProbe),
      tester_(tester),
      relay_(relay),
      host_(host),
      clock_(clock),
      texts_(texts) {}

Boards::Boards(BoardPorts& ports, JobHost& host, const TLanguageSet& texts, Clock* clock)
    : Boards(&ports.testerProbeLine, &ports.relayProbeLine, &ports.testerLine, &ports.relayLine, host, texts, clock) {}

void Boards::Log(const std::string& text) {
  if (log_) {
    log_(text);
  } else {
    WriteLog(text, kLogSystem);
  }
}

int Boards::OpenPortByName(BoardLine& port, const std::string& name) {
  try {
    return port.Open(name, false) ? 0 : -1;
  } catch (...) {
    WriteLog("serial port " + name + " could not be opened: " + CurrentExceptionText(), kLogSystem);
    return -1;
  }
}

int Boards::OpenPortByNumber(BoardLine& port, int n) {
  try {
    return port.Open(ComName(n), true) ? 0 : -1;
  } catch (...) {
    WriteLog("serial port " + ComName(n) + " could not be opened: " + CurrentExceptionText(), kLogSystem);
    return -1;
  }
}

void Boards::SendPortText(BoardLine* port, std::string_view text) {
  try {
    if (!port) {
      host_.ShowStatusPanel(1, texts_.TextSerialPortNotCreated);
      return;
    }
    if (!port->Connected()) {
      host_.ShowStatusPanel(1, texts_.TextSerialPortNotOpened);
      return;
    }
    if (port->WriteStr(text) < 0) Log("serial write failed: " + port->LastError());
  } catch (...) {
    Log("serial write failed: " + CurrentExceptionText());
  }
}

void Boards::SetSupplyOutput(bool on) {
  if (supply_) supply_->SetOutput(on);
}

// Sends a relay command and waits for the board's answer. What arrives is gathered until it is 8 characters long,
// so a reply the line splits over two reads still counts. The board answers its commands in order and every reply
// looks alike, so replies are counted: each one answers the oldest command still owed its reply, and a command is
// confirmed only by the reply that comes after those of every owed command. A command whose reply did not come
// within the poll stays owed. An owed reply that never comes is given up once replies have been owed for
// kRelayOwedExpiryMs without a break: the line is flushed then, and the next command counts only what arrives after it.
// Runs under the relay lock and shows nothing itself: what is to be shown (and logged) goes into notes, shown
// once the lock is released, so a job waiting for the user-interface thread never holds the lock that thread may
// be waiting for.
int Boards::RelayExchange(const std::string& command, RelayNotes& notes) {
  try {
    if (!relay_) {
      notes.panel = texts_.TextSerialPortNotCreated;
      return 0;
    }
    Clock& clk = Clk();
    auto note = [&notes](const std::string& line) { notes.log += (notes.log.empty() ? "" : "; ") + line; };
    // Takes every complete reply at the front of got; each answers the oldest command still owed one. Once this
    // command is written it is owed too, so the reply that leaves nothing owed is its own. 1 this command's
    // reply came (0 when it came with another model), -1 not yet.
    auto count = [&](std::string& got, bool written) -> int {
      for (;;) {
        if (relayOwed_.empty()) return -1;
        std::size_t lead = 0;
        while (lead < got.size() && (got[lead] == '\r' || got[lead] == '\n')) ++lead;
        got.erase(0, lead);
        const std::size_t end = RelayReplyEnd(got);
        if (end == std::string::npos) return -1;
        const std::string reply = got.substr(0, end);
        got.erase(0, end);
        relayOwed_.pop_front();
        if (!written || !relayOwed_.empty()) {
          note("relay board: an earlier command's late reply was counted \"" + Printable(reply) + "\"");
          continue;
        }
        if (RelayReplyMatches(reply)) return 1;
        notes.lighteningFailed = true;
        note("relay board: unexpected reply \"" + Printable(reply) + "\"");
        return 0;
      }
    };
    std::string got;
    if (!relayOwed_.empty() && relay_->Connected()) {
      got = relay_->ReadStr();
      count(got, false);  // what is already in answers owed commands only
      if (!relayOwed_.empty() && clk.NowMs() - relayOwedSinceMs_ > kRelayOwedExpiryMs) {
        note("relay board: " + std::to_string(relayOwed_.size()) + " owed replies given up; the line is flushed");
        relayOwed_.clear();
      }
    }
    if (relayOwed_.empty()) {
      relay_->ClearBuffer();
      got.clear();
    }
    bool written = false;
    if (!relay_->Connected()) {
      notes.panel = texts_.TextSerialPortNotOpened;  // nothing is written; the reply times out below
    } else if (relay_->WriteStr(command) < 0) {
      note("serial write failed: " + relay_->LastError());
    } else {
      written = true;
      if (relayOwed_.empty()) relayOwedSinceMs_ = clk.NowMs();
      relayOwed_.push_back(clk.NowMs());
    }
    const long long start = clk.NowMs();
    for (;;) {
      const int mine = count(got, written);
      if (mine >= 0) return mine;
      if (clk.NowMs() - start > kRelayWaitMs) {
        if (written) {
          // This command stays owed its reply.
          note("relay board: no reply within " + std::to_string(kRelayWaitMs) + " ms" +
               (relayOwed_.size() > 1
                    ? " (" + std::to_string(relayOwed_.size() - 1) + " earlier commands still owed their replies)"
                    : std::string()) +
               (got.empty() ? std::string() : " (received \"" + Printable(got) + "\")"));
        }
        return 0;
      }
      clk.SleepMs(kRelayPollMs);
      got += relay_->ReadStr();
    }
  } catch (...) {
    notes.log += std::string(notes.log.empty() ? "" : "; ") + "relay board: " + CurrentExceptionText();
    return 0;
  }
}

void Boards::ShowRelayNotes(const RelayNotes& notes) {
  try {
    if (!notes.panel.empty()) host_.ShowStatusPanel(1, notes.panel);
    if (notes.lighteningFailed) host_.ShowStatus(texts_.TextLighteningFailed);
    if (!notes.log.empty()) Log(notes.log);
  } catch (...) {
    // What the relay routine had to say is lost from the window; the log keeps it.
    WriteLog("relay board: showing \"" + notes.log + "\" failed: " + CurrentExceptionText(), kLogSystem);
  }
}

int Boards::SwitchRelay(const TConfigPara& s, int position) {
  std::string command;
  if (position == 0) {
    command = RelayCloseAllCommand();
  } else {
    const size_t i = size_t(position) - 1;
    if (position < 0 || i >= s.RelayPlus.size() || i >= s.RelayMinus.size()) {
      Log("relay board: position " + std::to_string(position) + " has no relay channels");
      return 0;
    }
    int plus = s.RelayPlus[i];
    int minus = s.RelayMinus[i];
    if (s.Station == 2) {
      plus += s.num1;
      minus += s.num1;
    }
    command = RelayOpenCommand(plus, minus);
  }
  RelayNotes notes;
  int result;
  {
    std::lock_guard<std::mutex> lk(relayMu_);
    result = RelayExchange(command, notes);
  }
  ShowRelayNotes(notes);
  return result;
}

int Boards::SwitchRelayPowered(const TConfigPara& s, int plus, int minus) {
  RelayNotes notes;
  int result = 0;
  {
    std::lock_guard<std::mutex> lk(relayMu_);
    try {
      SetSupplyOutput(true);
      Clk().SleepMs(LightDelayMs(s));
      result = RelayExchange(plus == 0 ? RelayCloseAllCommand() : RelayOpenCommand(plus, minus), notes);
    } catch (...) {
      result = 0;
      Log("relay channels " + std::to_string(plus) + "+" + std::to_string(minus) +
          " not switched: " + CurrentExceptionText());
    }
    // The output goes off on every path, also after a failure on the way.
    try {
      SetSupplyOutput(false);
    } catch (...) {
      result = 0;
      Log("switching the supply's output off failed: " + CurrentExceptionText());
    }
  }
  ShowRelayNotes(notes);
  return result;
}

bool Boards::ProbeRelayBoard(BoardLine& probe) {
  try {
    const std::string closeAll = RelayCloseAllCommand();
    Clock& clk = Clk();
    probe.ClearBuffer();
    probe.WriteStr(closeAll);
    clk.SleepMs(kRelayPollMs);
    probe.ReadStr();
    probe.ClearBuffer();
    probe.WriteStr(closeAll);
    const long long start = clk.NowMs();
    std::string got;
    for (;;) {
      clk.SleepMs(kRelayPollMs);
      got += probe.ReadStr();
      if (got.size() >= 8) {
        if (RelayReplyMatches(got)) return true;
        got.clear();  // not a relay board's answer: keep listening
      }
      if (clk.NowMs() - start > kRelayWaitMs) return false;
    }
  } catch (...) {
    Log("relay board search: the probe failed: " + CurrentExceptionText());
    return false;
  }
}

bool Boards::ProbeTesterBoard() {
  try {
    SendPortText(testerProbe_, kTesterIdentify);
    if (!testerProbe_) return false;
    Clock& clk = Clk();
    const long long start = clk.NowMs();
    std::string got;
    for (;;) {
      clk.SleepMs(kTesterProbePollMs);
      got += testerProbe_->ReadStr();
      if (got.size() > 2) return got.compare(0, 2, "SN") == 0;
      if (clk.NowMs() - start > kTesterProbeWaitMs) return false;
    }
  } catch (...) {
    Log("tester board search: the probe failed: " + CurrentExceptionText());
    return false;
  }
}

BoardSearchResult Boards::FindBoards() {
  BoardSearchResult r;
  // A search finds the boards afresh: ports held from an earlier search would hide them from the probes.
  if (relay_) relay_->Close();
  if (tester_) tester_->Close();

  if (relayProbe_) {
    for (int n = kSearchFirstCom; n <= kSearchLastCom; ++n) {
      if (OpenPortByName(*relayProbe_, ComName(n)) != 0) continue;
      const bool found = ProbeRelayBoard(*relayProbe_);
      relayProbe_->Close();
      if (found) {
        r.relayPort = n;
        host_.ShowStatus(texts_.TextRelayConnected);
        break;
      }
    }
  }
  if (relay_) OpenPortByNumber(*relay_, r.relayPort);

  if (testerProbe_) {
    for (int n = kSearchFirstCom; n <= kSearchLastCom; ++n) {
      // Never send the identification to the relay board's port.
      if (n == r.relayPort && relay_ && relay_->Connected()) continue;
      if (OpenPortByName(*testerProbe_, ComName(n)) != 0) continue;
      const bool found = ProbeTesterBoard();
      testerProbe_->Close();
      if (found) {
        r.testerPort = n;
        host_.ShowStatus(texts_.TextTesterConnected);
        break;
      }
    }
  }
  if (tester_) OpenPortByNumber(*tester_, r.testerPort);
  ForgetUnansweredSwitches();  // a board found anew owes no replies
  return r;
}

void Boards::TakeTesterReplies(std::vector<Arrived>& out, bool fromLine, int need) {
  if (fromLine && tester_) {
    rx_ += tester_->ReadStrTimed(Clk(), rxAt_);
    rxAt_.resize(rx_.size(), Clk().NowMs());
  }
  for (;;) {
    std::size_t end = TesterReplyEnd(rx_, false);  // the first TAB locates a reply of either form
    if (end == std::string::npos ||
        (end < static_cast<std::size_t>(need) && rx_.size() < static_cast<std::size_t>(need))) {
      // A reply without its TAB (garbage) is taken whole once it is as long as a reply, and found unreadable.
      if (rx_.size() < static_cast<std::size_t>(need) || rx_.find('\t') != std::string::npos) return;
      end = rx_.size();
    }
    out.push_back({rx_.substr(0, end), rxAt_.front(), rxAt_[end - 1]});
    rx_.erase(0, end);
    rxAt_.erase(rxAt_.begin(), rxAt_.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

void Boards::DiscardReply(const Arrived& r, const char* why) {
  Log(std::string("tester board: ") + why + " \"" + Printable(r.text) + "\"");
  PopOwed();  // the oldest switch still owed its reply has had it
}

void Boards::ForgetUnansweredSwitches() {
  owed_.clear();
  latencyMs_.reset();
  probation_ = false;
  rx_.clear();
  rxAt_.clear();
  std::lock_guard<std::mutex> lk(relayMu_);
  relayOwed_.clear();
}

void Boards::WriteTester(const std::string& command) {
  if (!tester_) throw SerialPortError("the tester board's serial port is not created");
  // Replies still waiting answer earlier switches: accounted for before the buffer is cleared.
  std::vector<Arrived> waiting;
  TakeTesterReplies(waiting, true, TesterReplyLength(false));
  for (const Arrived& r : waiting) DiscardReply(r, "a late reply was discarded");
  // What is left is a reply cut short: the board did answer, so it counts as the owed switch's reply.
  if (!rx_.empty() && !owed_.empty())
    DiscardReply({rx_, rxAt_.front(), rxAt_.back()}, "an incomplete reply was discarded");
  rx_.clear();
  rxAt_.clear();
  tester_->ClearBuffer();
  if (tester_->WriteStr(command) < 0) throw SerialPortError(tester_->LastError());
}

void Boards::SendLeakageSwitch() {
  const bool leakage = host_.ReadLeakageBox();
  ExpireOwedSwitches(Clk().NowMs());
  WriteTester(LeakageSwitchCommand(leakage));
  triggerAtMs_ = Clk().NowMs();
}

int Boards::SendVoltageLimit(const TConfigPara& s) {
  if (s.dianyuan == 1) WriteTester(VoltageLimitCommand(s.xianya));
  return 1;
}

void Boards::SendReverseVoltage(const TConfigPara& s) {
  if (s.dianyuan == 1) WriteTester(ReverseVoltageCommand(s.fdy));
}

void Boards::SendTimings(const TConfigPara& s) {
  const bool leakage = host_.ReadLeakageBox();
  WriteTester(LightingTimeCommand(s, leakage));
  if (LightingTimeMs(s, leakage) != programmedLightingMs_) latencyMs_.reset();  // learnt anew for the new time
  programmedLightingMs_ = LightingTimeMs(s, leakage);
  Clk().SleepMs(kTimingGapMs);
  WriteTester(ForwardDelayCommand(s.shijian3));
  Clk().SleepMs(kTimingGapMs);
  WriteTester(ReverseDelayCommand(s.shijian2));
}

int Boards::SetTestCurrent(const TConfigPara& s) {
  if (s.dianyuan == 1) {
    WriteTester(TestCurrentCommand(s.testdl));
    return 1;
  }
  if (s.dianyuan >= 2 && s.dianyuan <= 4 && supply_) return supply_->SetTestCurrent(s);
  return 0;
}

int Boards::ReadElectrical(const TConfigPara& s, ElectricalValues& out) {
  if (s.dianyuan != 1) {
    if (s.dianyuan >= 2 && s.dianyuan <= 4 && supply_) return supply_->ReadElectrical(s, out);
    return 0;
  }
  out.current = s.testdl;
  out.vf = 0;
  out.leakage = 0;
  const bool leakage = host_.ReadLeakageBox();
  const int need = TesterReplyLength(leakage);
  Clock& clk = Clk();
  const long long start = clk.NowMs();
  ExpireOwedSwitches(start);
  const long long lighting = programmedLightingMs_ >= 0 ? programmedLightingMs_ : LightingTimeMs(s, leakage);
  const long long sentAt = triggerAtMs_ >= 0 ? triggerAtMs_ : start;
  // The settings' time-out, and never before the board's lighting time has passed since the switch it answers.
  long long deadline = start + TesterReplyTimeoutMs(s);
  if (triggerAtMs_ >= 0) deadline = std::max(deadline, sentAt + std::max(lighting, latencyMs_.value_or(0)) + 500);
  // The board answers its switches in order, one reply each, and a reply carries nothing that says which switch
  // it answers. So replies are counted: this switch's reply is one of those arriving after it, and it can be
  // told only once every owed reply has come too (earlier == the replies still owed before this one). Which of
  // them is this one's is then told by when it came: the board's own latency, learnt from replies taken while
  // nothing was owed, says when it is due. Without a latency learnt, or with two replies alike, the position
  // fails rather than guess.
  const std::size_t earlier = owed_.size();
  if (triggerAtMs_ >= 0) PushOwed(sentAt);
  std::vector<Arrived> got;  // replies that came after this switch, in the order they came
  for (;;) {
    const bool enough = tester_ && rx_.size() + static_cast<std::size_t>(std::max(tester_->InputCount(), 0)) >=
                                       static_cast<std::size_t>(need);
    if (enough) {
      std::vector<Arrived> replies;
      TakeTesterReplies(replies, true, need);
      for (Arrived& r : replies) {
        PopOwed();  // each reply answers the oldest switch still owed one
        if (r.firstAtMs < sentAt) {
          // Begun before this switch went out: never this position's.
          Log("tester board: a reply begun before this switch was discarded \"" + Printable(r.text) + "\"");
          continue;
        }
        got.push_back(std::move(r));
      }
    }
    if (got.size() > earlier) break;
    const long long now = clk.NowMs();
    if (now > deadline) break;
    const int missing = std::max<int>(1, need - static_cast<int>(rx_.size()));
    if (tester_) tester_->WaitForInput(missing, static_cast<int>(std::max<long long>(1, deadline - now + 1)), clk);
    else clk.SleepMs(1);
  }

  int result = kElectricalTimeout;
  const Arrived* own = nullptr;
  if (got.size() == earlier + 1) {  // more replies than switches: the count itself is off, nothing is certain
    if (earlier == 0 && !(probation_ && latencyMs_)) {
      own = &got.front();
    } else if (latencyMs_) {
      const long long due = sentAt + *latencyMs_;
      auto distance = [due](const Arrived& r) { return std::llabs(r.atMs - due); };
      std::vector<const Arrived*> near;
      for (const Arrived& r : got)
        if (distance(r) <= kDueWindowMs) near.push_back(&r);
      std::stable_sort(near.begin(), near.end(),
                       [&](const Arrived* x, const Arrived* y) { return distance(*x) < distance(*y); });
      if (!near.empty() && (near.size() == 1 || distance(*near[1]) - distance(*near[0]) >= kRivalMs)) own = near[0];
    }
  }
  for (const Arrived& r : got) {
    if (&r != own)
      Log("tester board: a reply that cannot be this position's was discarded \"" + Printable(r.text) + "\"");
  }
  if (own) {
    if (earlier == 0 && !probation_ && triggerAtMs_ >= 0) latencyMs_ = own->atMs - sentAt;
    probation_ = false;
    const TesterReply reply = ParseTesterReply(own->text, leakage, s.Station);
    if (reply.ok) {
      out.vf = float(reply.vf);
      if (leakage) {
        out.leakage = float(reply.leakageA * 1e6);
        if (out.leakage < 0) out.leakage = 0;
      }
      result = reply.fixture;
    } else {
      // Not a measurement: the position fails rather than being graded with a forward voltage of 0.
      Log("tester board: unreadable reply \"" + Printable(own->text) + "\"");
      result = kElectricalUnreadable;
    }
  } else if (!got.empty() || earlier > 0) {
    // Replies came, or earlier ones are still owed: which one is this position's cannot be told.
    Log("tester board: " + std::to_string(got.size()) + " replies came while " + std::to_string(earlier) +
        " earlier switches were owed theirs; none is taken for this position");
    result = kElectricalAmbiguous;
  } else {
    Log("tester board: no reply within " + std::to_string(clk.NowMs() - start) + " ms");
  }
  triggerAtMs_ = -1;
  if (leakage) {
    out.leakage = float(double(out.leakage) * s.kldl + s.ldloffset);
    if (out.leakage < 0) out.leakage = 0;
  }
  return result;
}

void Boards::PushOwed(long long sentAt) {
  if (owed_.empty()) owedSinceMs_ = sentAt;
  owed_.push_back(sentAt);
}

void Boards::PopOwed() {
  if (!owed_.empty()) owed_.pop_front();
}

void Boards::ExpireOwedSwitches(long long now) {
  if (owed_.empty() || now - owedSinceMs_ <= kForgetSwitchMs) return;
  // Replies have been owed for far longer than any wait allows: the ones that never came are given up, with what
  // part of a reply is in. One of them may still come after all, so until a reply comes when the board's latency
  // says it is due, no reply is taken on the count alone.
  Log("tester board: " + std::to_string(owed_.size()) + " owed replies given up");
  owed_.clear();
  rx_.clear();
  rxAt_.clear();
  if (tester_) tester_->ClearBuffer();
  probation_ = true;
}

void Boards::AccountForWaitingReplies() {
  std::vector<Arrived> waiting;
  TakeTesterReplies(waiting, true, TesterReplyLength(false));
  for (const Arrived& r : waiting) DiscardReply(r, "a late reply was discarded");
}

}  // namespace kqb
