#include "sim/fixture.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <algorithm>
#include <fstream>
#include <iterator>
#include "platform/ascii.h"
#include "platform/numbers.h"

namespace kqb::sim {

namespace {

std::vector<std::string> SplitBlanks(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

struct Parser {
  std::string baseDir;
  int line = 0;
  std::string error;

  bool Fail(const std::string& text) {
    error = "fixture line " + std::to_string(line) + ": " + text;
    return false;
  }
  bool Number(const std::string& key, std::string_view v, double& out) {
    auto d = ParseFloat(v);
    if (!d || !std::isfinite(*d)) return Fail(key + " must be a number, not \"" + std::string(v) + "\"");
    out = *d;
    return true;
  }
  bool Integer(const std::string& key, std::string_view v, long long lo, long long hi, int& out) {
    auto n = ParseInt(v);
    if (!n || *n < lo || *n > hi)
      return Fail(key + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                  ", not \"" + std::string(v) + "\"");
    out = int(*n);
    return true;
  }
  bool YesNo(const std::string& key, std::string_view v, bool& out) {
    const std::string l = AsciiLower(Trim(v));
    if (l == "yes" || l == "1" || l == "true" || l == "on") return out = true, true;
    if (l == "no" || l == "0" || l == "false" || l == "off") return out = false, true;
    return Fail(key + " must be yes or no");
  }
  std::string PathOf(std::string_view file) const {
    std::filesystem::path p{std::string(file)};
    if (p.is_relative() && !baseDir.empty()) p = std::filesystem::path(baseDir) / p;
    return p.string();
  }

  // "<kind> key=value ...": kind mono, white, lamp, csv or none.
  bool Led(const std::string& text, Position& pos, int defaultChannel) {
    std::string kind = "none";
    std::map<std::string, std::string> kv;
    for (const auto& tok : SplitBlanks(text)) {
      const auto eq = tok.find('=');
      if (eq == std::string::npos) {
        const std::string k = AsciiLower(tok);
        if (k != "mono" && k != "white" && k != "lamp" && k != "csv" && k != "none")
          return Fail("unknown LED kind \"" + tok + "\" (mono, white, lamp, csv or none)");
        kind = k;
      } else {
        kv[AsciiLower(tok.substr(0, eq))] = tok.substr(eq + 1);
      }
    }
    double peak = 450, width = 20, cct = 5000;
    pos.plus = pos.minus = defaultChannel;
    std::string file;
    for (const auto& [k, v] : kv) {
      bool ok = true;
      if (k == "peak") ok = Number(k, v, peak);
      else if (k == "width") ok = Number(k, v, width);
      else if (k == "cct") ok = Number(k, v, cct);
      else if (k == "file") file = v;
      else if (k == "level") ok = Number(k, v, pos.level);
      else if (k == "vf") ok = Number(k, v, pos.vf);
      else if (k == "ir") ok = Number(k, v, pos.irMicroA);
      else if (k == "plus") ok = Integer(k, v, 0, 100000, pos.plus);
      else if (k == "minus") ok = Integer(k, v, 0, 100000, pos.minus);
      else return Fail("unknown LED key \"" + k + "\"");
      if (!ok) return false;
    }
    if (pos.level < 0) return Fail("level must not be negative");
    if (kind == "mono") {
      if (!(peak >= 200 && peak <= 1100 && width > 0))
        return Fail("mono needs a peak in 200 to 1100 nm and a width above 0");
      pos.led = Spd::Mono(peak, width);
    } else if (kind == "white") {
      std::string why;
      pos.led = Spd::White(cct, &why);
      if (pos.led.kind() == Spd::Kind::None) return Fail(why);
    } else if (kind == "lamp") {
      std::string why;
      pos.led = Spd::Lamp(kv.count("cct") ? cct : 2856, &why);
      if (pos.led.kind() == Spd::Kind::None) return Fail(why);
    } else if (kind == "csv") {
      if (file.empty()) return Fail("csv needs file=<path>");
      std::vector<std::pair<double, double>> pts;
      std::string why;
      if (!ReadSpdCsv(PathOf(file), pts, why)) return Fail(why);
      pos.led = Spd::Table(std::move(pts), &why);
      if (pos.led.kind() == Spd::Kind::None) return Fail(why);
    } else {
      pos.led = Spd::None();
    }
    pos.spec = text;
    return true;
  }
};

struct StationDraft {
  int positions = 0;
  std::optional<int> channelBase;
  std::string defaultLed = "none";
  std::map<int, std::pair<std::string, int>> perPosition;  // position -> (description, line)
  int line = 0;
};

}  // namespace

bool ParseFixture(const std::string& text, const std::string& baseDir, Fixture& out, std::string& error) {
  Parser p;
  p.baseDir = baseDir;
  Fixture f;
  std::map<int, StationDraft> stations;
  std::string section;
  DeviceModel* dev = nullptr;
  bool haveRelay = false, haveTester = false;

  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view raw = std::string_view(text).substr(start, end - start);
    start = end + 1;
    ++p.line;
    std::string_view s = Trim(raw);
    if (!s.empty() && s.back() == '\r') s = Trim(s.substr(0, s.size() - 1));
    if (s.empty() || s[0] == '#' || s[0] == ';') continue;
    if (s[0] == '[') {
      if (s.back() != ']') return (void)p.Fail("a section name must end with ]"), error = p.error, false;
      const auto words = SplitBlanks(s.substr(1, s.size() - 2));
      section = words.empty() ? "" : AsciiLower(words[0]);
      dev = nullptr;
      if (section == "spectrometer") {
        f.spectrometers.emplace_back();
        dev = &f.spectrometers.back();
        dev->name = words.size() > 1 ? words[1] : "serial";
      } else if (section == "station1" || section == "station2") {
        auto& st = stations[section == "station1" ? 1 : 2];
        st.line = p.line;
      } else if (section == "relay") {
        haveRelay = true;
      } else if (section == "tester") {
        haveTester = true;
      } else if (section == "supply") {
        f.supplies.emplace_back();
        if (words.size() > 1) f.supplies.back().name = words[1];
      } else if (section != "sim") {
        p.Fail("unknown section [" + std::string(s.substr(1, s.size() - 2)) + "]");
        error = p.error;
        return false;
      }
      continue;
    }
    const auto eq = s.find('=');
    if (eq == std::string_view::npos || section.empty()) {
      p.Fail(section.empty() ? "a key before the first section" : "expected key = value");
      error = p.error;
      return false;
    }
    const std::string key = AsciiLower(Trim(s.substr(0, eq)));
    const std::string_view val = Trim(s.substr(eq + 1));
    bool ok = true;
    auto unknown = [&] { return p.Fail("unknown key \"" + key + "\" in [" + section + "]"); };
    if (section == "sim") {
      if (key == "seed") {
        auto n = ParseInt(val);
        if (!n || *n < 0) ok = p.Fail("seed must be a whole number");
        else f.seed = uint64_t(*n);
      } else ok = unknown();
    } else if (section == "relay") {
      if (key == "port") ok = p.Integer(key, val, 1, 256, f.relay.port);
      else if (key == "model") f.relay.model = std::string(val);
      else if (key == "prefix") f.relay.prefix = std::string(val);
      else if (key == "reply_delay") ok = p.Integer(key, val, 0, 60000, f.relay.replyDelayMs);
      else ok = unknown();
    } else if (section == "tester") {
      if (key == "port") ok = p.Integer(key, val, 1, 256, f.tester.port);
      else if (key == "id") f.tester.id = std::string(val);
      else if (key == "reply_delay") {
        if (AsciiLower(val) == "ptmw") f.tester.replyDelayMs = -1;
        else ok = p.Integer(key, val, 0, 60000, f.tester.replyDelayMs);
      } else ok = unknown();
    } else if (section == "supply") {
      std::string why;
      if (!ParseSupplyKey(f.supplies.back(), key, val, why)) ok = p.Fail(why);
    } else if (section == "spectrometer") {
      if (key == "port") ok = p.Integer(key, val, 1, 256, dev->port);
      else if (key == "pixels") ok = p.Integer(key, val, 1, 65536, dev->pixels);
      else if (key == "coefficients") {
        std::string list(val);
        for (char& c : list)
          if (c == ',') c = ' ';
        const auto parts = SplitBlanks(list);
        if (parts.size() != 6) ok = p.Fail("coefficients takes six numbers c0 to c5");
        for (size_t i = 0; ok && i < 6; ++i) ok = p.Number(key, parts[i], dev->coefficients[i]);
      } else if (key.size() == 2 && key[0] == 'c' && key[1] >= '0' && key[1] <= '5')
        ok = p.Number(key, val, dev->coefficients[size_t(key[1] - '0')]);
      else if (key == "responsivity") ok = p.Number(key, val, dev->responsivity);
      else if (key == "response") {
        std::string why;
        if (!ReadSpdCsv(p.PathOf(val), dev->response, why)) ok = p.Fail(why);
        std::sort(dev->response.begin(), dev->response.end());
      } else if (key == "dark") ok = p.Number(key, val, dev->dark);
      else if (key == "sign") {
        const std::string l = AsciiLower(val);
        if (l == "inverted") dev->inverted = true;
        else if (l == "direct") dev->inverted = false;
        else ok = p.Fail("sign must be inverted or direct");
      } else if (key == "saturation") ok = p.Number(key, val, dev->saturation);
      else if (key == "fullscale") ok = p.Number(key, val, dev->fullscale);
      else if (key == "noise") ok = p.Number(key, val, dev->noise);
      else if (key == "dark_pixels" || key == "shielded") {
        int& first = key == "shielded" ? dev->shieldFirst : dev->darkFirst;
        int& last = key == "shielded" ? dev->shieldLast : dev->darkLast;
        const auto dash = val.find('-');
        if (dash == std::string_view::npos) ok = p.Fail(std::string(key) + " takes first-last, e.g. 12-29");
        else
          ok = p.Integer(key, Trim(val.substr(0, dash)), 0, 65535, first) &&
               p.Integer(key, Trim(val.substr(dash + 1)), 0, 65535, last);
      } else if (key == "blind_from") ok = p.Integer(key, val, 0, 65536, dev->blindFrom);
      else if (key == "time_in_frame") ok = p.YesNo(key, val, dev->timeInFrame);
      else if (key == "initial_time") ok = p.Integer(key, val, 0, 65535, dev->initialTime);
      else if (key == "expose") ok = p.YesNo(key, val, dev->expose);
      else ok = unknown();
    } else {  // station1, station2
      auto& st = stations[section == "station1" ? 1 : 2];
      if (key == "positions") ok = p.Integer(key, val, 1, 256, st.positions);
      else if (key == "channel_base") {
        int b = 0;
        ok = p.Integer(key, val, 0, 100000, b);
        st.channelBase = b;
      } else if (key == "default") st.defaultLed = std::string(val);
      else if (key.size() > 1 && key[0] == 'p' && ParseInt(std::string_view(key).substr(1))) {
        int n = 0;
        ok = p.Integer("position number", std::string_view(key).substr(1), 1, 256, n);
        if (ok) st.perPosition[n] = {std::string(val), p.line};
      } else ok = unknown();
    }
    if (!ok) {
      error = p.error;
      return false;
    }
  }

  if (stations.find(1) == stations.end()) {
    error = "the fixture has no [station1]";
    return false;
  }
  int nextBase = 1;
  for (int sn = 1; sn <= 2; ++sn) {
    auto it = stations.find(sn);
    if (it == stations.end()) continue;
    StationDraft& d = it->second;
    p.line = d.line;
    if (d.positions < 1) {
      p.Fail("[station" + std::to_string(sn) + "] needs positions = <count>");
      error = p.error;
      return false;
    }
    const int base = d.channelBase.value_or(nextBase);
    Station st;
    st.positions.resize(size_t(d.positions));
    for (int i = 1; i <= d.positions; ++i) {
      std::string spec = d.defaultLed;
      auto pp = d.perPosition.find(i);
      if (pp != d.perPosition.end()) {
        spec += " " + pp->second.first;
        p.line = pp->second.second;
      } else {
        p.line = d.line;
      }
      if (!p.Led(spec, st.positions[size_t(i - 1)], base + i - 1)) {
        error = p.error;
        return false;
      }
    }
    for (const auto& [n, v] : d.perPosition) {
      if (n > d.positions) {
        p.line = v.second;
        p.Fail("position " + std::to_string(n) + " lies beyond positions = " + std::to_string(d.positions));
        error = p.error;
        return false;
      }
    }
    nextBase = base + d.positions;
    f.stations.push_back(std::move(st));
  }
  if (stations.find(2) != stations.end() && f.stations.size() != 2) {
    error = "the fixture has [station2] without [station1]";
    return false;
  }
  std::set<int> ports;
  auto claim = [&](int port, const std::string& what) {
    if (port == 0) return true;
    if (!ports.insert(port).second) {
      error = "COM" + std::to_string(port) + " is given to more than one device (" + what + ")";
      return false;
    }
    return true;
  };
  if (haveRelay && f.relay.port == 0) return error = "[relay] needs port = <COM number>", false;
  if (haveTester && f.tester.port == 0) return error = "[tester] needs port = <COM number>", false;
  if (!claim(f.relay.port, "relay") || !claim(f.tester.port, "tester")) return false;
  std::set<std::string> names;
  for (const auto& d : f.spectrometers) {
    if (!claim(d.port, "spectrometer " + d.name)) return false;
    if (!names.insert(d.name).second) return error = "two spectrometers are named \"" + d.name + "\"", false;
    if (d.darkFirst > d.darkLast) return error = "spectrometer " + d.name + ": dark_pixels first > last", false;
    if (d.shieldFirst > d.shieldLast) return error = "spectrometer " + d.name + ": shielded first > last", false;
  }
  std::set<std::string> supplyNames;
  for (const auto& d : f.supplies) {
    if (d.port == 0) return error = "[supply " + d.name + "] needs port = <COM number>", false;
    if (!claim(d.port, "supply " + d.name)) return false;
    if (!supplyNames.insert(d.name).second) return error = "two supplies are named \"" + d.name + "\"", false;
  }
  out = std::move(f);
  return true;
}

bool LoadFixture(const std::string& path, Fixture& out, std::string& error) {
  std::string text;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read fixture file \"" + path + "\"";
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const std::string base = std::filesystem::path(path).parent_path().string();
  if (!ParseFixture(text, base, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace kqb::sim
