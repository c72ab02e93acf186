// The control commands of the simulator's sockets and of Simulator::Control (sim/README.md lists them).
#include <cmath>
#include <optional>

#include "platform/ascii.h"
#include "platform/numbers.h"
#include "sim/simulator_impl.h"

namespace kqb::sim {

namespace {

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

}  // namespace

Simulator::Impl::Port* Simulator::Impl::FindRole(Role r) {
  for (auto& p : ports)
    if (p->role == r) return p.get();
  return nullptr;
}

// "relay", "tester", "spectrometer" (the first serial one), a spectrometer's name, or COM<n>.
Simulator::Impl::Port* Simulator::Impl::FindPeer(std::string_view word) {
  const std::string u = AsciiUpper(word);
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
int Simulator::Impl::FindUsbSpectrometer(std::string_view name) const {
  for (size_t i = 0; i < fx.spectrometers.size(); ++i)
    if (fx.spectrometers[i].name == name && fx.spectrometers[i].port == 0) return int(i);
  return -1;
}

// The fault of a USB-type spectrometer for one SPECTRUM (spectrum true) or INFO answer; a one-shot fault that
// applies to it is used up. Garbage and short values concern frames only.
Fault Simulator::Impl::TakeUsbFault(int dev, bool spectrum) {
  if (dev < 0 || size_t(dev) >= usbFaults.size()) return Fault{};
  Fault& f = usbFaults[size_t(dev)];
  if (f.kind == FaultKind::None || (!spectrum && f.kind != FaultKind::NoReply)) return Fault{};
  const Fault taken = f;
  if (f.once) f = Fault{};
  return taken;
}

std::string Simulator::Impl::ControlOne(std::string_view line) {
  Log("CTL", '<', line.substr(0, 64));
  std::string a;
  {
    std::lock_guard<std::mutex> lk(mu);
    a = Command(line);
  }
  Log("CTL", '>', std::string_view(a).substr(0, 64));
  return a;
}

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
  const std::string kind = AsciiUpper(w[2]);
  Fault f;
  if (kind == "CLEAR") {
    if (w.size() != 3) return "ERR unexpected \"" + w[3] + "\"";
    usbFaults[size_t(dev)] = Fault{};
    return "OK";
  }
  if (kind == "NOREPLY") f.kind = FaultKind::NoReply;
  else if (kind == "GARBAGE") f.kind = FaultKind::Garbage;
  else if (kind == "SHORT") f.kind = FaultKind::Short;
  else return "ERR " + w[2] + " does not apply to a USB spectrometer (noreply, garbage, short or clear)";
  size_t next = 3;
  if (next < w.size() && AsciiUpper(w[next]) == "ONCE") {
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
  const std::string cmd = AsciiUpper(w[0]);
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
    const std::string kind = AsciiUpper(w[2]);
    size_t next = 3;
    auto msArg = [&](int def) -> bool {
      if (next < w.size() && AsciiUpper(w[next]) != "ONCE") {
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
      p->behind.clear();
      return "OK";
    } else if (kind == "NOREPLY") f.kind = FaultKind::NoReply;
    else if (kind == "LATE") {
      f.kind = FaultKind::Late;
      if (next >= w.size() || !msArg(0)) return err("LATE takes the delay in ms");
    } else if (kind == "BEHIND") {
      if (p->role == Role::Supply) return err("BEHIND applies to the boards and the serial spectrometers");
      f.kind = FaultKind::Behind;
      if (!msArg(1)) return err("BEHIND takes the gap in ms");
    } else if (kind == "GARBAGE") f.kind = FaultKind::Garbage;
    else if (kind == "SPLIT") {
      f.kind = FaultKind::Split;
      if (!msArg(30)) return err("SPLIT takes the gap in ms");
    } else if (kind == "MODEL") {
      f.kind = FaultKind::Model;
      f.text = p->role == Role::Relay ? "KQB-R7" : "XX:KQB-SIM";
      if (next < w.size() && AsciiUpper(w[next]) != "ONCE") f.text = w[next++];
      if (p->role == Role::Spectrometer || p->role == Role::Supply)
        return err("MODEL applies to the relay board and the tester board");
    } else if (kind == "SHORT") {
      if (p->role == Role::Supply) return err("SHORT applies to the boards and the serial spectrometers");
      f.kind = FaultKind::Short;
    } else if (kind == "NEGATIVE") {
      if (p->role != Role::Tester) return err("NEGATIVE applies to the tester board");
      f.kind = FaultKind::Negative;
    } else if (kind == "STUCK") {
      if (p->role != Role::Spectrometer) return err("STUCK applies to a serial spectrometer");
      f.kind = FaultKind::Stuck;
    } else return err("unknown fault \"" + w[2] + "\"");
    if (next < w.size() && AsciiUpper(w[next]) == "ONCE") {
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
    const std::string st = AsciiUpper(w[1]), what = AsciiUpper(w[2]);
    const int i = (st == "A" || st == "1") ? 0 : (st == "B" || st == "2") ? 1 : -1;
    if (i < 0 || (what != "OUT" && what != "IN")) return err("FIXTURE A|B out|in");
    fixtureOut[i] = what == "OUT";
    return "OK";
  }
  if (cmd == "SEND") {
    if (w.size() < 2 || w.size() > 3) return err("SEND AON|BON|ASW|BSW [split]");
    const std::string frame = AsciiUpper(w[1]);
    if (frame != "AON" && frame != "BON" && frame != "ASW" && frame != "BSW")
      return err("SEND AON|BON|ASW|BSW [split]");
    Port* p = FindRole(Role::Tester);
    if (!p) return err("the fixture has no tester board");
    if (w.size() == 3) {
      if (AsciiUpper(w[2]) != "SPLIT") return err("SEND AON|BON|ASW|BSW [split]");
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
    if (w.size() == 2 && AsciiUpper(w[1]) == "OFF") {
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

}  // namespace kqb::sim
