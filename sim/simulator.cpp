#include "sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ascii.h"
#include "platform/numbers.h"
#include "sim/supply.h"

namespace kqb::sim {

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Upper(std::string_view s) {
  std::string o(s);
  for (char& c : o)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return o;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r' && s[j] != '\n') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Bytes as readable text: printable ASCII as is, \r \n \t \\ and \xHH otherwise; long binary runs as hex.
std::string Escape(std::string_view b) {
  static const char* hex = "0123456789ABCDEF";
  std::string o;
  if (b.size() > 64) {
    o = "[" + std::to_string(b.size()) + " bytes] ";
    for (unsigned char c : b) {
      o += hex[c >> 4];
      o += hex[c & 15];
    }
    return o;
  }
  for (unsigned char c : b) {
    if (c == '\r') o += "\\r";
    else if (c == '\n') o += "\\n";
    else if (c == '\t') o += "\\t";
    else if (c == '\\') o += "\\\\";
    else if (c >= 0x20 && c < 0x7f) o += char(c);
    else {
      o += "\\x";
      o += hex[c >> 4];
      o += hex[c & 15];
    }
  }
  return o;
}

std::optional<std::string> FromHex(std::string_view h) {
  std::string out;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (h.size() % 2) return std::nullopt;
  for (size_t i = 0; i < h.size(); i += 2) {
    int a = val(h[i]), b = val(h[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out += char(a * 16 + b);
  }
  return out;
}

enum class Role { Relay, Tester, Spectrometer, Supply };

enum class FaultKind { None, NoReply, Late, Garbage, Split, Model, Short, Negative, Stuck };

struct Fault {
  FaultKind kind = FaultKind::None;
  int ms = 0;        // Late: extra delay; Split: gap between the parts
  std::string text;  // Model: the model string or identification to answer with
  bool once = false;
};

}  // namespace

struct Simulator::Impl {
  struct Port {
    int com = 0;
    Role role = Role::Relay;
    int device = -1;  // index into fixture.spectrometers
    int master = -1, slave = -1;
    std::string slaveName, link;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::multimap<long long, std::string> due;  // scheduled writes by time
    std::string in;                             // bytes not yet forming a command
    Fault fault;
    std::string last;  // last command received, as text
    long long count = 0;
    int heldTime = 100;  // serial spectrometer: integration time held
    std::unique_ptr<SupplyPeer> supply;  // power supply
  };

  Fixture fx;
  mutable std::mutex mu;  // everything below but the transcript
  std::vector<std::unique_ptr<Port>> ports;
  std::atomic<bool> running{false};
  std::string comDir;

  // Lighting and tester state.
  bool relayOpen = false;
  int plus = 0, minus = 0;
  int litStation = 0, litPosition = 0;  // 0: none
  bool leakage = false;
  std::map<std::string, std::string> settings;  // "PTMW" -> "330" as received
  bool fixtureOut[2] = {false, false};
  std::vector<Rng> devRng;
  std::vector<Fault> usbFaults;  // per spectrometer: the fault of one served only through SPECTRUM and INFO
  Rng faultRng{7};

  // Transcript.
  std::mutex logMu;
  std::ofstream log;

  // Control sockets.
  struct Listener {
    int fd = -1;
    std::string path;
  };
  std::vector<Listener> listeners;
  std::thread ctlThread;
  int ctlWake[2] = {-1, -1};
  std::atomic<bool> ctlRunning{false};

  explicit Impl(Fixture f) : fx(std::move(f)) {
    for (size_t i = 0; i < fx.spectrometers.size(); ++i) devRng.emplace_back(fx.seed * 1000003ull + i + 1);
    usbFaults.resize(fx.spectrometers.size());
    faultRng = Rng(fx.seed ^ 0x5eed);
  }

  void Log(const std::string& who, char dir, std::string_view bytes) {
    std::lock_guard<std::mutex> lk(logMu);
    if (!log.is_open()) return;
    const auto now = std::chrono::system_clock::now();
    const auto t = std::chrono::system_clock::to_time_t(now);
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    log << stamp << FormatC(".%03d", ms) << ' ' << who << ' ' << dir << ' ' << Escape(bytes) << '\n';
    log.flush();
  }

  static std::string Name(const Port& p) { return "COM" + std::to_string(p.com); }

  Port* FindRole(Role r) {
    for (auto& p : ports)
      if (p->role == r) return p.get();
    return nullptr;
  }

  // "relay", "tester", "spectrometer" (the first serial one), a spectrometer's name, or COM<n>.
  Port* FindPeer(std::string_view word) {
    const std::string u = Upper(word);
    if (u == "RELAY") return FindRole(Role::Relay);
    if (u == "TESTER") return FindRole(Role::Tester);
    if (u == "SPECTROMETER") return FindRole(Role::Spectrometer);
    if (u == "SUPPLY") return FindRole(Role::Supply);
    for (auto& p : ports) {
      if (p->role == Role::Supply && p->supply->Config().name == word) return p.get();
      if (u == "COM" + std::to_string(p->com)) return p.get();
      if (p->role == Role::Spectrometer && fx.spectrometers[size_t(p->device)].name == word) return p.get();
    }
    return nullptr;
  }

  // A spectrometer without a port (a USB-type device, served only through SPECTRUM and INFO): its index, or -1.
  int FindUsbSpectrometer(std::string_view name) const {
    for (size_t i = 0; i < fx.spectrometers.size(); ++i)
      if (fx.spectrometers[i].name == name && fx.spectrometers[i].port == 0) return int(i);
    return -1;
  }

  // The fault of a USB-type spectrometer for one SPECTRUM (spectrum true) or INFO answer; a one-shot fault that
  // applies to it is used up. Garbage and short values concern frames only.
  Fault TakeUsbFault(int dev, bool spectrum) {
    if (dev < 0 || size_t(dev) >= usbFaults.size()) return Fault{};
    Fault& f = usbFaults[size_t(dev)];
    if (f.kind == FaultKind::None || (!spectrum && f.kind != FaultKind::NoReply)) return Fault{};
    const Fault taken = f;
    if (f.once) f = Fault{};
    return taken;
  }

  std::string UsbFault(int dev, const std::vector<std::string>& w);

  void Wake(Port& p) {
    const char c = 1;
    (void)!::write(p.wake[1], &c, 1);
  }

  void Schedule(Port& p, int delayMs, std::string bytes) {
    p.due.emplace(NowMs() + (delayMs > 0 ? delayMs : 0), std::move(bytes));
    Wake(p);
  }

  // Takes the port's fault for one reply (a one-shot fault is used up).
  Fault TakeFault(Port& p) {
    Fault f = p.fault;
    if (f.once) p.fault = Fault{};
    return f;
  }

  // Schedules a reply through the port's fault.
  void Reply(Port& p, int delayMs, std::string bytes, const Fault& f) {
    switch (f.kind) {
      case FaultKind::NoReply:
        Log(Name(p), '!', "reply withheld");
        return;
      case FaultKind::Late:
        Schedule(p, delayMs + f.ms, std::move(bytes));
        return;
      case FaultKind::Garbage:
        for (char& c : bytes) c = char(0x21 + faultRng.Next() % 90);  // printable, never the expected text
        if (bytes.size() >= 8) bytes.replace(2, 6, "#GARB#");
        Schedule(p, delayMs, std::move(bytes));
        return;
      case FaultKind::Split: {
        const size_t cut = p.role == Role::Relay ? 2 : bytes.size() / 2;
        Schedule(p, delayMs, bytes.substr(0, cut));
        Schedule(p, delayMs + (f.ms > 0 ? f.ms : 30), bytes.substr(cut));
        return;
      }
      default:
        Schedule(p, delayMs, std::move(bytes));
    }
  }

  void Light(int station, int position) {
    litStation = station;
    litPosition = position;
  }

  void FindLit() {
    litStation = litPosition = 0;
    if (!relayOpen) return;
    for (size_t s = 0; s < fx.stations.size(); ++s) {
      const auto& ps = fx.stations[s].positions;
      for (size_t i = 0; i < ps.size(); ++i)
        if (ps[i].plus == plus && ps[i].minus == minus) return Light(int(s) + 1, int(i) + 1);
    }
  }

  const Position* LitPosition() const {
    if (litStation < 1 || litStation > int(fx.stations.size())) return nullptr;
    const auto& ps = fx.stations[size_t(litStation - 1)].positions;
    if (litPosition < 1 || litPosition > int(ps.size())) return nullptr;
    return &ps[size_t(litPosition - 1)];
  }

  double Setting(const char* key, double def) const {
    auto it = settings.find(key);
    if (it == settings.end()) return def;
    auto v = ParseFloat(it->second);
    return v ? *v : def;
  }

  // ---- relay board: lines "open <plus>+<minus>" and "close all", CR LF or LF ended.
  void RelayInput(Port& p, std::string_view bytes) {
    p.in.append(bytes);
    size_t nl;
    while ((nl = p.in.find('\n')) != std::string::npos) {
      std::string line = p.in.substr(0, nl);
      p.in.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      RelayLine(p, line);
    }
    if (p.in.size() > 4096) p.in.erase(0, p.in.size() - 4096);
  }

  void RelayLine(Port& p, const std::string& line) {
    p.last = line;
    ++p.count;
    // Bytes left on the line before the command (another probe's text) do not hide it.
    const size_t o = line.rfind("open ");
    const size_t c = line.rfind("close all");
    bool ok = false;
    if (c != std::string::npos && (o == std::string::npos || c > o) && Trim(line.substr(c + 9)).empty()) {
      relayOpen = false;
      plus = minus = 0;
      FindLit();
      ok = true;
    } else if (o != std::string::npos) {
      const std::string arg = line.substr(o + 5);
      const auto sep = arg.find('+');
      if (sep != std::string::npos) {
        auto a = ParseInt(std::string_view(arg).substr(0, sep));
        auto b = ParseInt(std::string_view(arg).substr(sep + 1));
        if (a && b && *a >= 0 && *b >= 0 && *a < 1000000 && *b < 1000000) {
          relayOpen = true;
          plus = int(*a);
          minus = int(*b);
          FindLit();
          ok = true;
        }
      }
    }
    if (!ok) {
      Log(Name(p), '!', "not a relay command, ignored");
      return;
    }
    const Fault f = TakeFault(p);
    std::string model = f.kind == FaultKind::Model ? f.text : fx.relay.model;
    std::string reply = fx.relay.prefix + model + "\r\n";
    if (f.kind == FaultKind::Short) reply = "OK\r\n";
    Reply(p, fx.relay.replyDelayMs, reply, f);
  }

  // ---- tester/host board: frames ":<body>;".
  void TesterInput(Port& p, std::string_view bytes) {
    p.in.append(bytes);
    for (;;) {
      const size_t colon = p.in.find(':');
      if (colon == std::string::npos) {
        p.in.clear();
        return;
      }
      const size_t semi = p.in.find(';', colon);
      if (semi == std::string::npos) {
        p.in.erase(0, colon);
        if (p.in.size() > 1024) p.in.clear();
        return;
      }
      const std::string body = p.in.substr(colon + 1, semi - colon - 1);
      p.in.erase(0, semi + 1);
      TesterCommand(p, body);
    }
  }

  void TesterCommand(Port& p, const std::string& body) {
    p.last = ":" + body + ";";
    ++p.count;
    if (body == "SN?") {
      const Fault f = TakeFault(p);
      std::string reply = (f.kind == FaultKind::Model ? f.text : fx.tester.id) + "\r\n";
      if (f.kind == FaultKind::Short) reply = "S";
      Reply(p, 1, reply, f);
      return;
    }
    if (body == "MUAW!" || body == "MUBW!") {
      leakage = body == "MUAW!";
      const Fault f = TakeFault(p);
      const int delay = fx.tester.replyDelayMs >= 0 ? fx.tester.replyDelayMs
                                                    : int(std::lround(std::max(0.0, Setting("PTMW", 0))));
      Reply(p, delay, MeasurementReply(f), f);
      return;
    }
    static const char* kSetters[] = {"LVFW", "DACI", "LVRW", "PTMW", "TVFW", "PTRW"};
    for (const char* k : kSetters) {
      if (body.size() > 5 && body.compare(0, 4, k) == 0 && body[4] == ' ') {
        const std::string value(Trim(std::string_view(body).substr(5)));
        if (!ParseFloat(value)) {
          Log(Name(p), '!', std::string(k) + " value is not a number, ignored");
          return;
        }
        settings[k] = value;
        return;
      }
    }
    Log(Name(p), '!', "unknown tester command, ignored");
  }

  std::string MeasurementReply(const Fault& f) {
    const Position* pos = LitPosition();
    const bool led = pos && pos->led.kind() != Spd::Kind::None;
    // An open circuit drives the voltage to the programmed limit and draws no leakage.
    const double vf = led ? pos->vf : Setting("LVFW", 0);
    double irA = led ? pos->irMicroA * 1e-6 : 0;
    if (f.kind == FaultKind::Negative) irA = irA > 0 ? -irA : -1.2e-7;
    std::string vfText = FormatC("%.12f", vf);
    if (f.kind == FaultKind::Garbage) vfText = std::string(vfText.size(), '#');
    std::string current = FormatC("%.12f", Setting("DACI", 0));
    current.resize(14, '0');
    std::string status = std::string("A") + (fixtureOut[0] ? "L" : "K") + "B" + (fixtureOut[1] ? "L" : "K");
    std::string reply;
    if (leakage) reply = FormatC("%.10E", irA) + "\r\n";
    reply += vfText + "\t" + current + "\t" + status + "\r\n";
    if (f.kind == FaultKind::Short) reply.resize(leakage ? 49 : 34);
    return reply;
  }

  // ---- serial spectrometer: start 1E 1B 43 34 33 05, set time 1E 1B 52 H1 H0 L1 L0 C1 C0 05.
  void SpectrometerInput(Port& p, std::string_view bytes) {
    p.in.append(bytes);
    for (;;) {
      const size_t at = p.in.find("\x1e\x1b");
      if (at == std::string::npos) {
        if (!p.in.empty() && p.in.back() == '\x1e') p.in.erase(0, p.in.size() - 1);
        else p.in.clear();
        return;
      }
      p.in.erase(0, at);
      if (p.in.size() < 3) return;
      const char cmd = p.in[2];
      if (cmd == 0x43) {
        if (p.in.size() < 6) return;
        const bool ok = p.in.compare(0, 6, "\x1e\x1b\x43\x34\x33\x05") == 0;
        p.last = p.in.substr(0, 6);
        p.in.erase(0, ok ? 6 : 2);
        if (ok) {
          ++p.count;
          SendFrame(p);
        } else {
          Log(Name(p), '!', "malformed start command, ignored");
        }
      } else if (cmd == 0x52) {
        if (p.in.size() < 10) return;
        const std::string c = p.in.substr(0, 10);
        p.last = c;
        p.in.erase(0, 10);
        ++p.count;
        SetTime(p, c);
      } else {
        p.in.erase(0, 2);
      }
    }
  }

  void SetTime(Port& p, const std::string& c) {
    auto hexval = [](char ch) -> int {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      return -1;
    };
    int digits[6];
    for (int i = 0; i < 6; ++i) digits[i] = hexval(c[size_t(3 + i)]);
    const bool hexOk = digits[0] >= 0 && digits[1] >= 0 && digits[2] >= 0 && digits[3] >= 0 && digits[4] >= 0 &&
                       digits[5] >= 0;
    const int sum = (0x52 + (unsigned char)c[3] + (unsigned char)c[4] + (unsigned char)c[5] + (unsigned char)c[6]) % 256;
    if (!hexOk || c[9] != '\x05' || digits[4] * 16 + digits[5] != sum) {
      Log(Name(p), '!', "set-time command with a bad checksum or digit, ignored");
      return;
    }
    const Fault f = p.fault;
    if (f.kind == FaultKind::Stuck) {
      if (f.once) p.fault = Fault{};
      Log(Name(p), '!', "set-time command ignored (stuck)");
      return;
    }
    p.heldTime = (digits[0] * 16 + digits[1]) * 256 + digits[2] * 16 + digits[3];
  }

  std::vector<double> Frame(int device, int pixels, int timeMs, int averaging) {
    DeviceModel dev = fx.spectrometers[size_t(device)];
    if (pixels > 0) dev.pixels = pixels;
    const Position* pos = LitPosition();
    return SynthesiseFrame(dev, pos ? &pos->led : nullptr, pos ? pos->level : 0, timeMs, averaging,
                           devRng[size_t(device)]);
  }

  void SendFrame(Port& p) {
    const DeviceModel& dev = fx.spectrometers[size_t(p.device)];
    std::string bytes = EncodeSerialFrame(Frame(p.device, 0, p.heldTime, 1));
    const Fault f = TakeFault(p);
    if (f.kind == FaultKind::Short) bytes.resize(bytes.size() - 2);
    Reply(p, dev.expose ? p.heldTime : 1, std::move(bytes), f);
  }

  void Input(Port& p, std::string_view bytes) {
    switch (p.role) {
      case Role::Relay:
        return RelayInput(p, bytes);
      case Role::Tester:
        return TesterInput(p, bytes);
      case Role::Spectrometer:
        return SpectrometerInput(p, bytes);
      case Role::Supply:
        return SupplyInput(p, bytes);
    }
  }

  // ---- power supply: SCPI lines (sim/supply.h).
  void SupplyInput(Port& p, std::string_view bytes) {
    SupplyLoad load;
    if (const Position* pos = LitPosition(); pos && pos->led.kind() != Spd::Kind::None) {
      load.led = true;
      load.vf = pos->vf;
    }
    std::vector<std::string> ignored;
    const auto replies = p.supply->Feed(bytes, load, ignored);
    p.last = p.supply->Last();
    p.count = p.supply->Count();
    for (const auto& line : ignored) Log(Name(p), '!', "not a command of this supply, ignored: " + line);
    for (const auto& r : replies) Reply(p, p.supply->Config().replyDelayMs, r, TakeFault(p));
  }

  // ---- port threads
  void WriteAll(Port& p, const std::string& bytes) {
    size_t done = 0;
    const long long deadline = NowMs() + 2000;
    while (done < bytes.size()) {
      ssize_t n = ::write(p.master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) break;
      if (NowMs() > deadline || !running.load()) break;
      pollfd pf{p.master, POLLOUT, 0};
      ::poll(&pf, 1, 20);
    }
    Log(Name(p), '>', std::string_view(bytes).substr(0, done));
    if (done < bytes.size()) Log(Name(p), '!', std::to_string(bytes.size() - done) + " bytes not taken by the line");
  }

  void PortLoop(Port& p) {
    char buf[4096];
    while (running.load()) {
      int timeout = 100;
      {
        std::lock_guard<std::mutex> lk(mu);
        if (!p.due.empty()) {
          const long long wait = p.due.begin()->first - NowMs();
          timeout = int(std::clamp(wait, 0LL, 100LL));
        }
      }
      pollfd pf[2] = {{p.master, POLLIN, 0}, {p.wake[0], POLLIN, 0}};
      ::poll(pf, 2, timeout);
      if (pf[1].revents & POLLIN) {
        char w[64];
        while (::read(p.wake[0], w, sizeof w) > 0) {
        }
      }
      if (pf[0].revents & POLLIN) {
        for (;;) {
          ssize_t n = ::read(p.master, buf, sizeof buf);
          if (n <= 0) break;
          Log(Name(p), '<', std::string_view(buf, size_t(n)));
          std::lock_guard<std::mutex> lk(mu);
          Input(p, std::string_view(buf, size_t(n)));
        }
      } else if (pf[0].revents & (POLLHUP | POLLERR)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::vector<std::string> out;
      {
        std::lock_guard<std::mutex> lk(mu);
        const long long now = NowMs();
        while (!p.due.empty() && p.due.begin()->first <= now) {
          out.push_back(std::move(p.due.begin()->second));
          p.due.erase(p.due.begin());
        }
      }
      for (const auto& b : out) WriteAll(p, b);
    }
  }

  bool AddPort(int com, Role role, int device, std::string& error) {
    auto p = std::make_unique<Port>();
    p->com = com;
    p->role = role;
    p->device = device;
    if (device >= 0) p->heldTime = fx.spectrometers[size_t(device)].initialTime;
    char name[128] = {};
    if (::openpty(&p->master, &p->slave, name, nullptr, nullptr) != 0) {
      error = "cannot create a pseudo-terminal: " + std::string(std::strerror(errno));
      return false;
    }
    p->slaveName = name;
    termios t{};
    ::tcgetattr(p->slave, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(p->slave, TCSANOW, &t);
    ::fcntl(p->master, F_SETFL, ::fcntl(p->master, F_GETFL) | O_NONBLOCK);
    ::fcntl(p->master, F_SETFD, FD_CLOEXEC);
    ::fcntl(p->slave, F_SETFD, FD_CLOEXEC);
    if (::pipe2(p->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
      error = "cannot create a pipe: " + std::string(std::strerror(errno));
      return false;
    }
    p->link = comDir + "/COM" + std::to_string(com);
    struct stat st {};
    if (::lstat(p->link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        error = p->link + " exists and is not a link; not replaced";
        ClosePort(*p);
        return false;
      }
      ::unlink(p->link.c_str());  // a link left by an earlier run
    }
    if (::symlink(name, p->link.c_str()) != 0) {
      error = "cannot create " + p->link + ": " + std::strerror(errno);
      p->link.clear();
      ClosePort(*p);
      return false;
    }
    ports.push_back(std::move(p));
    return true;
  }

  void ClosePort(Port& p) {
    for (int* fd : {&p.master, &p.slave, &p.wake[0], &p.wake[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  void RemoveLink(Port& p) {
    if (p.link.empty()) return;
    char target[256] = {};
    const ssize_t n = ::readlink(p.link.c_str(), target, sizeof target - 1);
    if (n > 0 && p.slaveName == std::string(target, size_t(n))) ::unlink(p.link.c_str());
    p.link.clear();
  }

  // ---- control commands
  std::string ControlOne(std::string_view line) {
    Log("CTL", '<', line.substr(0, 64));
    std::string a;
    {
      std::lock_guard<std::mutex> lk(mu);
      a = Command(line);
    }
    Log("CTL", '>', std::string_view(a).substr(0, 64));
    return a;
  }
  std::string Command(std::string_view line);
  std::string State();
  void ControlLoop();
};

std::string Simulator::Impl::State() {
  const Port* spec = FindRole(Role::Spectrometer);
  std::string s = "OK station=" + std::to_string(litStation) + " position=" + std::to_string(litPosition);
  s += " relay=" + (relayOpen ? std::to_string(plus) + "+" + std::to_string(minus) : std::string("closed"));
  s += std::string(" leakage=") + (leakage ? "on" : "off");
  for (const char* k : {"LVFW", "DACI", "LVRW", "PTMW", "TVFW", "PTRW"}) {
    auto it = settings.find(k);
    const std::string key = AsciiLower(k);
    s += " " + key + "=" + (it == settings.end() ? std::string("-") : it->second);
  }
  s += " time=" + (spec ? std::to_string(spec->heldTime) : std::string("-"));
  s += std::string(" fixtureA=") + (fixtureOut[0] ? "out" : "in") + " fixtureB=" + (fixtureOut[1] ? "out" : "in");
  return s;
}

// FAULT for a spectrometer served only through the control socket: it stops answering (its SPECTRUM and INFO
// requests get an ERR answer, as a device that went away gives no data), or its frames carry values that are not
// numbers, or fewer values than announced.
std::string Simulator::Impl::UsbFault(int dev, const std::vector<std::string>& w) {
  const std::string kind = Upper(w[2]);
  Fault f;
  if (kind == "CLEAR") {
    if (w.size() != 3) return "ERR unexpected \"" + w[3] + "\"";
    usbFaults[size_t(dev)] = Fault{};
    return "OK";
  }
  if (kind == "NOREPLY") f.kind = FaultKind::NoReply;
  else if (kind == "GARBAGE") f.kind = FaultKind::Garbage;
  else if (kind == "SHORT") f.kind = FaultKind::Short;
  else
    return "ERR " + w[2] + " does not apply to a USB spectrometer (noreply, garbage, short or clear)";
  size_t next = 3;
  if (next < w.size() && Upper(w[next]) == "ONCE") {
    f.once = true;
    ++next;
  }
  if (next != w.size()) return "ERR unexpected \"" + w[next] + "\"";
  usbFaults[size_t(dev)] = f;
  return "OK";
}

std::string Simulator::Impl::Command(std::string_view line) {
  const auto w = Words(line);
  if (w.empty()) return "ERR empty command";
  const std::string cmd = Upper(w[0]);
  auto err = [](const std::string& t) { return "ERR " + t; };
  if (cmd == "PING") return "OK pong";
  if (cmd == "STATE") return State();
  if (cmd == "DEVICES") {
    std::string s = "OK";
    for (const auto& d : fx.spectrometers) s += " " + d.name;
    return s;
  }
  if (cmd == "LAST" || cmd == "COUNT") {
    if (w.size() != 2) return err(cmd + " takes a device: relay, tester, spectrometer, a spectrometer name or COM<n>");
    Port* p = FindPeer(w[1]);
    if (!p) return err("no device \"" + w[1] + "\"");
    if (cmd == "COUNT") return "OK " + std::to_string(p->count);
    return p->last.empty() ? std::string("OK -") : "OK " + Escape(p->last);
  }
  if (cmd == "FAULT") {
    if (w.size() < 3) return err("FAULT <device> <kind> [ms|text] [once]");
    Port* p = FindPeer(w[1]);
    if (!p) {
      if (const int dev = FindUsbSpectrometer(w[1]); dev >= 0) return UsbFault(dev, w);
      return err("no device \"" + w[1] + "\"");
    }
    Fault f;
    const std::string kind = Upper(w[2]);
    size_t next = 3;
    auto msArg = [&](int def) -> bool {
      if (next < w.size() && Upper(w[next]) != "ONCE") {
        auto n = ParseInt(w[next]);
        if (!n || *n < 0 || *n > 600000) return false;
        f.ms = int(*n);
        ++next;
      } else {
        f.ms = def;
      }
      return true;
    };
    if (kind == "CLEAR") {
      p->fault = Fault{};
      return "OK";
    } else if (kind == "NOREPLY") f.kind = FaultKind::NoReply;
    else if (kind == "LATE") {
      f.kind = FaultKind::Late;
      if (next >= w.size() || !msArg(0)) return err("LATE takes the delay in ms");
    } else if (kind == "GARBAGE") f.kind = FaultKind::Garbage;
    else if (kind == "SPLIT") {
      f.kind = FaultKind::Split;
      if (!msArg(30)) return err("SPLIT takes the gap in ms");
    } else if (kind == "MODEL") {
      f.kind = FaultKind::Model;
      f.text = p->role == Role::Relay ? "KQB-R7" : "XX:KQB-SIM";
      if (next < w.size() && Upper(w[next]) != "ONCE") f.text = w[next++];
      if (p->role == Role::Spectrometer || p->role == Role::Supply)
        return err("MODEL applies to the relay board and the tester board");
    } else if (kind == "SHORT") {
      if (p->role == Role::Supply) return err("SHORT applies to the boards and the serial spectrometers");
      f.kind = FaultKind::Short;
    }
    else if (kind == "NEGATIVE") {
      if (p->role != Role::Tester) return err("NEGATIVE applies to the tester board");
      f.kind = FaultKind::Negative;
    } else if (kind == "STUCK") {
      if (p->role != Role::Spectrometer) return err("STUCK applies to a serial spectrometer");
      f.kind = FaultKind::Stuck;
    } else
      return err("unknown fault \"" + w[2] + "\"");
    if (next < w.size() && Upper(w[next]) == "ONCE") {
      f.once = true;
      ++next;
    }
    if (next != w.size()) return err("unexpected \"" + w[next] + "\"");
    p->fault = f;
    return "OK";
  }
  if (cmd == "SUPPLY") {
    if (w.size() != 2) return err("SUPPLY <supply name, supply or COM<n>>");
    Port* p = FindPeer(w[1]);
    if (!p || p->role != Role::Supply) return err("no supply \"" + w[1] + "\"");
    return "OK " + p->supply->State();
  }
  if (cmd == "FIXTURE") {
    if (w.size() != 3) return err("FIXTURE A|B out|in");
    const std::string st = Upper(w[1]), what = Upper(w[2]);
    const int i = (st == "A" || st == "1") ? 0 : (st == "B" || st == "2") ? 1 : -1;
    if (i < 0 || (what != "OUT" && what != "IN")) return err("FIXTURE A|B out|in");
    fixtureOut[i] = what == "OUT";
    return "OK";
  }
  if (cmd == "SEND") {
    if (w.size() < 2 || w.size() > 3) return err("SEND AON|BON|ASW|BSW [split]");
    const std::string frame = Upper(w[1]);
    if (frame != "AON" && frame != "BON" && frame != "ASW" && frame != "BSW") return err("SEND AON|BON|ASW|BSW [split]");
    Port* p = FindRole(Role::Tester);
    if (!p) return err("the fixture has no tester board");
    if (w.size() == 3) {
      if (Upper(w[2]) != "SPLIT") return err("SEND AON|BON|ASW|BSW [split]");
      Schedule(*p, 0, frame.substr(0, 2));
      Schedule(*p, 30, frame.substr(2));
    } else {
      Schedule(*p, 0, frame);
    }
    return "OK";
  }
  if (cmd == "RAW") {
    if (w.size() != 3) return err("RAW <device> <hex bytes>");
    Port* p = FindPeer(w[1]);
    if (!p) return err("no device \"" + w[1] + "\"");
    auto bytes = FromHex(w[2]);
    if (!bytes) return err("RAW takes the bytes as hexadecimal pairs");
    Schedule(*p, 0, *bytes);
    return "OK";
  }
  if (cmd == "LIGHT") {
    if (w.size() == 2 && Upper(w[1]) == "OFF") {
      Light(0, 0);
      return "OK";
    }
    if (w.size() != 3) return err("LIGHT <station> <position> | LIGHT off");
    auto s = ParseInt(w[1]), n = ParseInt(w[2]);
    if (!s || !n || *s < 1 || *s > (long long)fx.stations.size() || *n < 1 ||
        *n > (long long)fx.stations[size_t(*s - 1)].positions.size())
      return err("no such station and position");
    Light(int(*s), int(*n));
    return "OK";
  }
  if (cmd == "INFO") {
    // What a USB-type stand-in reports as the device's own data (its stored wavelength calibration).
    if (w.size() != 2) return err("INFO <spectrometer name>");
    for (size_t i = 0; i < fx.spectrometers.size(); ++i) {
      const DeviceModel& d = fx.spectrometers[i];
      if (d.name != w[1]) continue;
      if (TakeUsbFault(int(i), false).kind == FaultKind::NoReply) return err(d.name + " does not answer");
      std::string s = "OK pixels=" + std::to_string(d.pixels) + " coefficients=";
      for (size_t k = 0; k < d.coefficients.size(); ++k) s += (k ? "," : "") + FormatShortest(d.coefficients[k]);
      s += " fullscale=" + FormatShortest(d.fullscale) + " dark=" + FormatShortest(d.dark) +
           " saturation=" + FormatShortest(d.saturation) + " dark_pixels=" + std::to_string(d.darkFirst) + "-" +
           std::to_string(d.darkLast) + " sign=" + (d.inverted ? "inverted" : "direct");
      return s;
    }
    return err("no spectrometer \"" + w[1] + "\"");
  }
  if (cmd == "SPECTRUM") {
    if (w.size() < 4 || w.size() > 5) return err("SPECTRUM <device> <pixels> <time ms> [averaging]");
    int dev = -1;
    for (size_t i = 0; i < fx.spectrometers.size(); ++i)
      if (fx.spectrometers[i].name == w[1]) dev = int(i);
    if (dev < 0) return err("no spectrometer \"" + w[1] + "\"");
    auto px = ParseInt(w[2]), t = ParseInt(w[3]);
    auto avg = w.size() == 5 ? ParseInt(w[4]) : std::optional<long long>(1);
    if (!px || *px < 0 || *px > 65536) return err("pixels must lie in 0 to 65536 (0: the device's own)");
    if (!t || *t < 0 || *t > 600000) return err("time must lie in 0 to 600000 ms");
    if (!avg || *avg < 1 || *avg > 1000) return err("averaging must lie in 1 to 1000");
    const Fault f = TakeUsbFault(dev, true);
    if (f.kind == FaultKind::NoReply) return err(w[1] + " does not answer");
    const auto v = Frame(dev, int(*px), int(*t), int(*avg));
    std::string s = "OK " + std::to_string(v.size());
    s.reserve(v.size() * 7 + 16);
    // Short: the last value is missing; garbage: every value is printable text that is no number.
    const size_t n = f.kind == FaultKind::Short && !v.empty() ? v.size() - 1 : v.size();
    for (size_t i = 0; i < n; ++i) {
      if (f.kind == FaultKind::Garbage) {
        s += " #";
        for (int k = 0; k < 3; ++k) s += char('G' + faultRng.Next() % 20);
      } else {
        s += " " + std::to_string(std::llround(v[i]));
      }
    }
    return s;
  }
  return err("unknown command \"" + w[0] + "\"");
}

void Simulator::Impl::ControlLoop() {
  struct Client {
    int fd;
    std::string in;
  };
  std::vector<Client> clients;
  while (ctlRunning.load()) {
    std::vector<pollfd> pf;
    pf.push_back({ctlWake[0], POLLIN, 0});
    for (const auto& l : listeners) pf.push_back({l.fd, POLLIN, 0});
    for (const auto& c : clients) pf.push_back({c.fd, POLLIN, 0});
    if (::poll(pf.data(), pf.size(), 200) < 0 && errno != EINTR) break;
    size_t i = 1;
    for (const auto& l : listeners) {
      if (pf[i++].revents & POLLIN) {
        int c = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          timeval tv{5, 0};
          ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
          clients.push_back({c, {}});
        }
      }
    }
    std::vector<Client> keep;
    for (size_t k = 0; k < clients.size(); ++k) {
      Client& c = clients[k];
      bool alive = true;
      if (i + k < pf.size() && (pf[i + k].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) alive = false;
        else c.in.append(buf, size_t(n));
        size_t nl;
        while (alive && (nl = c.in.find('\n')) != std::string::npos) {
          std::string line = c.in.substr(0, nl);
          c.in.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          const std::string answer = ControlOne(line) + "\n";
          size_t done = 0;
          while (done < answer.size()) {
            ssize_t m = ::send(c.fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
            if (m <= 0) {
              alive = false;
              break;
            }
            done += size_t(m);
          }
        }
        if (alive && c.in.size() > 65536) alive = false;  // no line end in sight: not a control client
      }
      if (alive) keep.push_back(std::move(c));
      else ::close(c.fd);
    }
    clients.swap(keep);
    if (pf[0].revents & POLLIN) {
      char w[64];
      while (::read(ctlWake[0], w, sizeof w) > 0) {
      }
    }
  }
  for (auto& c : clients) ::close(c.fd);
}

Simulator::Simulator(Fixture fixture) : impl_(std::make_unique<Impl>(std::move(fixture))) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::SetTranscript(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> lk(impl_->logMu);
  impl_->log.open(path, std::ios::binary | std::ios::app);
  if (!impl_->log) {
    error = "cannot write the transcript \"" + path + "\"";
    return false;
  }
  return true;
}

bool Simulator::Start(const std::string& comDir, std::string& error) {
  Impl& m = *impl_;
  if (m.running.load()) {
    error = "the simulator is already running";
    return false;
  }
  struct stat st {};
  if (::stat(comDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "the port folder \"" + comDir + "\" does not exist";
    return false;
  }
  m.comDir = comDir;
  while (m.comDir.size() > 1 && m.comDir.back() == '/') m.comDir.pop_back();
  bool ok = true;
  if (m.fx.relay.port) ok = m.AddPort(m.fx.relay.port, Role::Relay, -1, error);
  if (ok && m.fx.tester.port) ok = m.AddPort(m.fx.tester.port, Role::Tester, -1, error);
  for (size_t i = 0; ok && i < m.fx.spectrometers.size(); ++i)
    if (m.fx.spectrometers[i].port) ok = m.AddPort(m.fx.spectrometers[i].port, Role::Spectrometer, int(i), error);
  for (size_t i = 0; ok && i < m.fx.supplies.size(); ++i) {
    ok = m.AddPort(m.fx.supplies[i].port, Role::Supply, -1, error);
    if (ok) m.ports.back()->supply = std::make_unique<SupplyPeer>(m.fx.supplies[i]);
  }
  if (!ok) {
    for (auto& p : m.ports) {
      m.RemoveLink(*p);
      m.ClosePort(*p);
    }
    m.ports.clear();
    return false;
  }
  m.running.store(true);
  for (auto& p : m.ports) {
    Impl::Port* raw = p.get();
    p->thread = std::thread([&m, raw] { m.PortLoop(*raw); });
  }
  return true;
}

bool Simulator::Listen(const std::string& socketPath, std::string& error) {
  Impl& m = *impl_;
  sockaddr_un addr{};
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
    error = "the control socket path is empty or too long";
    return false;
  }
  for (const auto& l : m.listeners)
    if (l.path == socketPath) return true;
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = socketPath + " exists and is not a socket; not replaced";
      return false;
    }
    ::unlink(socketPath.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot create the control socket: ") + std::strerror(errno);
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    error = "cannot listen on " + socketPath + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (m.ctlRunning.load()) {
    // Join the serving thread, then restart it with the new listener.
    m.ctlRunning.store(false);
    (void)!::write(m.ctlWake[1], "x", 1);
    m.ctlThread.join();
  } else if (m.ctlWake[0] < 0 && ::pipe2(m.ctlWake, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    ::close(fd);
    ::unlink(socketPath.c_str());
    return false;
  }
  m.listeners.push_back({fd, socketPath});
  m.ctlRunning.store(true);
  m.ctlThread = std::thread([&m] { m.ControlLoop(); });
  return true;
}

void Simulator::Stop() {
  Impl& m = *impl_;
  if (m.ctlRunning.load()) {
    m.ctlRunning.store(false);
    (void)!::write(m.ctlWake[1], "x", 1);
  }
  if (m.ctlThread.joinable()) m.ctlThread.join();
  for (auto& l : m.listeners) {
    ::close(l.fd);
    struct stat st {};
    if (::lstat(l.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(l.path.c_str());
  }
  m.listeners.clear();
  for (int* fd : {&m.ctlWake[0], &m.ctlWake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  m.running.store(false);
  for (auto& p : m.ports) {
    m.Wake(*p);
    if (p->thread.joinable()) p->thread.join();
  }
  for (auto& p : m.ports) {
    m.RemoveLink(*p);
    m.ClosePort(*p);
  }
  m.ports.clear();
}

std::string Simulator::Control(std::string_view line) { return impl_->ControlOne(line); }

std::string Simulator::LinkPath(int com) const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  for (const auto& p : impl_->ports)
    if (p->com == com) return p->link;
  return {};
}

}  // namespace kqb::sim
