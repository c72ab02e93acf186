// The simulated programmable power supplies: one SCPI peer per [supply] section of the fixture, on its own
// pseudo-terminal. Each model answers the command set of its family (the same texts the supply libraries send):
//
//   model    line end  commands
//   m88      CR LF     *IDN?  SYST:REM  SYST:LOC  VOLT v  CURR a  OUTP 1|0  MEAS:VOLT?  FETC:VOLT?
//   it6200   LF        *IDN?  SYST:REM  SYST:LOC  VOLT:LIM v  CURR:LIM a  VOLT v  CURR a  OUTP ON|OFF
//                      MEAS:VOLT?  MEAS:CURR?
//   it68xx   LF        *IDN?  SYST:REM  SYST:LOC  VOLT:PROT v  VOLT v  CURR a  OUTP 1|0  MEAS:VOLT?  MEAS:CURR?
//
// Headers match without regard to case; OUTP takes 1, 0, ON or OFF on every model. Only queries are answered.
// Readings with the output off are 0. With the output on and an LED lit, the supply drives the set current and
// reads the LED's forward voltage (when the voltage setting allows it; otherwise the voltage setting and no
// current); with nothing lit (open circuit) it reads the voltage setting and no current.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kqb::sim {

enum class SupplyModel { M88, IT6200, IT68xx };

struct SupplyConfig {
  std::string name = "supply";
  int port = 0;
  SupplyModel model = SupplyModel::M88;
  std::string idn;       // reply to *IDN?; empty: the model's default
  int replyDelayMs = 1;  // ms before a reply
};

// One "key = value" of a [supply] section: port, model (m88, it6200, it68xx), idn, reply_delay. False with the
// reason when the key is unknown or its value unusable.
bool ParseSupplyKey(SupplyConfig& cfg, const std::string& key, std::string_view value, std::string& why);
const char* SupplyModelName(SupplyModel m);

// What the supply drives: the lit position, if any.
struct SupplyLoad {
  bool led = false;  // an LED is lit
  double vf = 0;     // its forward voltage, V
};

class SupplyPeer {
 public:
  explicit SupplyPeer(SupplyConfig cfg);

  // Takes bytes from the line. Each complete command is carried out; the replies of the queries among them are
  // returned in order, each with its line end. Lines that are no command of the model are listed in ignored.
  std::vector<std::string> Feed(std::string_view bytes, const SupplyLoad& load, std::vector<std::string>& ignored);

  // "output=on|off remote=on|off volt=<v> curr=<a> vlimit=<v or -> ilimit=<a or ->"
  std::string State() const;
  const SupplyConfig& Config() const { return cfg_; }
  const std::string& Last() const { return last_; }
  long long Count() const { return count_; }

  // The readings for a load (V, A).
  double Voltage(const SupplyLoad& load) const;
  double Current(const SupplyLoad& load) const;

 private:
  bool Command(const std::string& line, const SupplyLoad& load, std::string& reply);

  SupplyConfig cfg_;
  std::string in_;
  std::string last_;
  long long count_ = 0;
  bool output_ = false;
  bool remote_ = false;
  double volt_ = 0, curr_ = 0;
  double vlimit_ = -1, ilimit_ = -1;  // < 0: not set
};

}  // namespace kqb::sim
