// What the simulated peers answer: the relay board, the tester/host board, the serial spectrometers and the
// programmable supplies, each reply scheduled through the port's fault.
#include <algorithm>
#include <cmath>

#include "platform/numbers.h"
#include "sim/simulator_impl.h"

namespace kqb::sim {

// Takes the port's fault for one reply (a one-shot fault is used up).
Fault Simulator::Impl::TakeFault(Port& p) {
  Fault f = p.fault;
  if (f.once) p.fault = Fault{};
  return f;
}

// Schedules a reply through the port's fault.
void Simulator::Impl::Reply(Port& p, int delayMs, std::string bytes, const Fault& f) {
  if (f.kind == FaultKind::Behind) {
    Log(Name(p), '!', "reply held back until after the next one");
    p.behind = std::move(bytes);
    p.behindGapMs = f.ms;
    return;
  }
  if (!p.behind.empty()) {
    // The held reply follows this one, so the two arrive in the other order.
    Schedule(p, delayMs + (f.kind == FaultKind::Late ? f.ms : 0) + p.behindGapMs, std::move(p.behind));
    p.behind.clear();
  }
  switch (f.kind) {
    case FaultKind::NoReply: Log(Name(p), '!', "reply withheld"); return;
    case FaultKind::Late: Schedule(p, delayMs + f.ms, std::move(bytes)); return;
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
    default: Schedule(p, delayMs, std::move(bytes));
  }
}

void Simulator::Impl::Light(int station, int position) {
  litStation = station;
  litPosition = position;
}

void Simulator::Impl::FindLit() {
  litStation = litPosition = 0;
  if (!relayOpen) return;
  for (size_t s = 0; s < fx.stations.size(); ++s) {
    const auto& ps = fx.stations[s].positions;
    for (size_t i = 0; i < ps.size(); ++i)
      if (ps[i].plus == plus && ps[i].minus == minus) return Light(int(s) + 1, int(i) + 1);
  }
}

const Position* Simulator::Impl::LitPosition() const {
  if (litStation < 1 || litStation > int(fx.stations.size())) return nullptr;
  const auto& ps = fx.stations[size_t(litStation - 1)].positions;
  if (litPosition < 1 || litPosition > int(ps.size())) return nullptr;
  return &ps[size_t(litPosition - 1)];
}

double Simulator::Impl::Setting(const char* key, double def) const {
  auto it = settings.find(key);
  if (it == settings.end()) return def;
  auto v = ParseFloat(it->second);
  return v ? *v : def;
}

// ---- relay board: lines "open <plus>+<minus>" and "close all", CR LF or LF ended.
void Simulator::Impl::RelayInput(Port& p, std::string_view bytes) {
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

void Simulator::Impl::RelayLine(Port& p, const std::string& line) {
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
void Simulator::Impl::TesterInput(Port& p, std::string_view bytes) {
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

void Simulator::Impl::TesterCommand(Port& p, const std::string& body) {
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
    const int delay =
        fx.tester.replyDelayMs >= 0 ? fx.tester.replyDelayMs : int(std::lround(std::max(0.0, Setting("PTMW", 0))));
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

std::string Simulator::Impl::MeasurementReply(const Fault& f) {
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
void Simulator::Impl::SpectrometerInput(Port& p, std::string_view bytes) {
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

void Simulator::Impl::SetTime(Port& p, const std::string& c) {
  auto hexval = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  int digits[6];
  for (int i = 0; i < 6; ++i) digits[i] = hexval(c[size_t(3 + i)]);
  const bool hexOk =
      digits[0] >= 0 && digits[1] >= 0 && digits[2] >= 0 && digits[3] >= 0 && digits[4] >= 0 && digits[5] >= 0;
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

std::vector<double> Simulator::Impl::Frame(int device, int pixels, int timeMs, int averaging) {
  DeviceModel dev = fx.spectrometers[size_t(device)];
  if (pixels > 0) dev.pixels = pixels;
  const Position* pos = LitPosition();
  return SynthesiseFrame(dev, pos ? &pos->led : nullptr, pos ? pos->level : 0, timeMs, averaging,
                         devRng[size_t(device)]);
}

void Simulator::Impl::SendFrame(Port& p) {
  const DeviceModel& dev = fx.spectrometers[size_t(p.device)];
  std::string bytes = EncodeSerialFrame(Frame(p.device, 0, p.heldTime, 1));
  const Fault f = TakeFault(p);
  if (f.kind == FaultKind::Short) bytes.resize(bytes.size() - 2);
  Reply(p, dev.expose ? p.heldTime : 1, std::move(bytes), f);
}

void Simulator::Impl::Input(Port& p, std::string_view bytes) {
  switch (p.role) {
    case Role::Relay: return RelayInput(p, bytes);
    case Role::Tester: return TesterInput(p, bytes);
    case Role::Spectrometer: return SpectrometerInput(p, bytes);
    case Role::Supply: return SupplyInput(p, bytes);
  }
}

// ---- power supply: SCPI lines (sim/supply.h).
void Simulator::Impl::SupplyInput(Port& p, std::string_view bytes) {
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

}  // namespace kqb::sim
