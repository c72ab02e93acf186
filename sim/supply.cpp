#include "sim/supply.h"

#include <algorithm>
#include <cmath>

#include "platform/ascii.h"
#include "platform/numbers.h"

namespace kqb::sim {

namespace {

const char* LineEnd(SupplyModel m) { return m == SupplyModel::M88 ? "\r\n" : "\n"; }

std::string DefaultIdn(SupplyModel m) {
  switch (m) {
    case SupplyModel::M88: return "KQB-SIM,8812,SIM0001,1.00";
    case SupplyModel::IT6200: return "KQB-SIM,IT6232,SIM0002,1.00";
    case SupplyModel::IT68xx: return "KQB-SIM,IT6832,SIM0003,1.00";
  }
  return "KQB-SIM";
}

std::string Reading(double v) { return FormatC("%.4f", v); }

}  // namespace

const char* SupplyModelName(SupplyModel m) {
  switch (m) {
    case SupplyModel::M88: return "m88";
    case SupplyModel::IT6200: return "it6200";
    case SupplyModel::IT68xx: return "it68xx";
  }
  return "?";
}

bool ParseSupplyKey(SupplyConfig& cfg, const std::string& key, std::string_view value, std::string& why) {
  if (key == "port") {
    auto n = ParseInt(value);
    if (!n || *n < 1 || *n > 256) return why = "port must be a whole number from 1 to 256", false;
    cfg.port = int(*n);
  } else if (key == "model") {
    const std::string m = AsciiUpper(Trim(value));
    if (m == "M88") cfg.model = SupplyModel::M88;
    else if (m == "IT6200") cfg.model = SupplyModel::IT6200;
    else if (m == "IT68XX") cfg.model = SupplyModel::IT68xx;
    else return why = "model must be m88, it6200 or it68xx, not \"" + std::string(value) + "\"", false;
  } else if (key == "idn") {
    cfg.idn = std::string(Trim(value));
  } else if (key == "reply_delay") {
    auto n = ParseInt(value);
    if (!n || *n < 0 || *n > 60000) return why = "reply_delay must be a whole number from 0 to 60000", false;
    cfg.replyDelayMs = int(*n);
  } else {
    return why = "unknown key \"" + key + "\" in [supply]", false;
  }
  return true;
}

SupplyPeer::SupplyPeer(SupplyConfig cfg) : cfg_(std::move(cfg)) {
  if (cfg_.idn.empty()) cfg_.idn = DefaultIdn(cfg_.model);
}

double SupplyPeer::Voltage(const SupplyLoad& load) const {
  if (!output_) return 0;
  double set = volt_;
  if (vlimit_ >= 0) set = std::min(set, vlimit_);
  if (load.led && load.vf <= set) return load.vf;
  return set;
}

double SupplyPeer::Current(const SupplyLoad& load) const {
  if (!output_) return 0;
  double set = volt_;
  if (vlimit_ >= 0) set = std::min(set, vlimit_);
  if (!load.led || load.vf > set) return 0;
  return ilimit_ >= 0 ? std::min(curr_, ilimit_) : curr_;
}

std::vector<std::string> SupplyPeer::Feed(std::string_view bytes, const SupplyLoad& load,
                                          std::vector<std::string>& ignored) {
  std::vector<std::string> replies;
  in_.append(bytes);
  size_t nl;
  while ((nl = in_.find('\n')) != std::string::npos) {
    std::string line = in_.substr(0, nl);
    in_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) continue;
    last_ = line;
    ++count_;
    std::string reply;
    if (!Command(line, load, reply)) {
      ignored.push_back(line);
      continue;
    }
    if (!reply.empty()) replies.push_back(reply + LineEnd(cfg_.model));
  }
  if (in_.size() > 4096) in_.erase(0, in_.size() - 4096);
  return replies;
}

bool SupplyPeer::Command(const std::string& line, const SupplyLoad& load, std::string& reply) {
  const std::string_view t = Trim(line);
  const size_t sp = t.find(' ');
  const std::string head = AsciiUpper(t.substr(0, sp));
  const std::string_view arg = sp == std::string_view::npos ? std::string_view{} : Trim(t.substr(sp + 1));
  const bool m88 = cfg_.model == SupplyModel::M88;
  const bool it62 = cfg_.model == SupplyModel::IT6200;
  const bool it68 = cfg_.model == SupplyModel::IT68xx;

  auto number = [&](double& field) {
    auto v = ParseFloat(arg);
    if (!v || !std::isfinite(*v) || *v < 0) return false;
    field = *v;
    return true;
  };

  if (head == "*IDN?" && arg.empty()) return reply = cfg_.idn, true;
  if (head == "SYST:REM" && arg.empty()) return remote_ = true, true;
  if (head == "SYST:LOC" && arg.empty()) return remote_ = false, true;
  if (head == "VOLT") return number(volt_);
  if (head == "CURR") return number(curr_);
  if (head == "VOLT:LIM" && it62) return number(vlimit_);
  if (head == "CURR:LIM" && it62) return number(ilimit_);
  if (head == "VOLT:PROT" && it68) return number(vlimit_);
  if (head == "OUTP") {
    const std::string a = AsciiUpper(arg);
    if (a == "1" || a == "ON") return output_ = true, true;
    if (a == "0" || a == "OFF") return output_ = false, true;
    return false;
  }
  if (head == "MEAS:VOLT?" && arg.empty()) return reply = Reading(Voltage(load)), true;
  if (head == "FETC:VOLT?" && arg.empty() && m88) return reply = Reading(Voltage(load)), true;
  if (head == "MEAS:CURR?" && arg.empty() && !m88) return reply = Reading(Current(load)), true;
  return false;
}

std::string SupplyPeer::State() const {
  auto opt = [](double v) { return v < 0 ? std::string("-") : FormatShortest(v); };
  return std::string("output=") + (output_ ? "on" : "off") + " remote=" + (remote_ ? "on" : "off") +
         " volt=" + FormatShortest(volt_) + " curr=" + FormatShortest(curr_) + " vlimit=" + opt(vlimit_) +
         " ilimit=" + opt(ilimit_);
}

}  // namespace kqb::sim
