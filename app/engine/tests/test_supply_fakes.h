// A recording stand-in for the three supply libraries, for the engine and dialog tests.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "app/engine/power_supply.h"
#include "platform/clock.h"
#include "platform/numbers.h"

namespace kqb::testing {

// Records every library call as text with the virtual time it was made at; readings come from queues.
class RecordingSupplyCalls final : public SupplyCalls {
 public:
  explicit RecordingSupplyCalls(Clock* clock = nullptr) : clock_(clock) {}
  struct Call {
    long long at;
    std::string text;
  };
  std::vector<Call> calls;
  int openResult = 0;
  std::deque<double> m88Vf, m88OutVf, it62Vf, it62A, it68Vf, it68mA;

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.text);
    return out;
  }

  int32_t M88_OpenCom(int32_t p) override { return Rec("M88_OpenCom", p), openResult; }
  void M88ControlMethod(int32_t m) override { Rec("M88ControlMethod", m); }
  void M88WriteVF(double v) override { Rec("M88WriteVF", v); }
  void M88WriteMA(double a) override { Rec("M88WriteMA", a); }
  void M88OutPutSet(int32_t on) override { Rec("M88OutPutSet", on); }
  double M88ReadVF() override { return Rec("M88ReadVF"), Pop(m88Vf); }
  double M88ReadOutVF() override { return Rec("M88ReadOutVF"), Pop(m88OutVf); }
  int32_t IT6200comopen(int32_t p) override { return Rec("IT6200comopen", p), openResult; }
  void IT6200ControlMethod(int32_t m) override { Rec("IT6200ControlMethod", m); }
  void IT6200writeMaxVF(double v) override { Rec("IT6200writeMaxVF", v); }
  void IT6200writeMaxmA(double v) override { Rec("IT6200writeMaxmA", v); }
  void IT6200writeVF(double v) override { Rec("IT6200writeVF", v); }
  void IT6200writemA(double v) override { Rec("IT6200writemA", v); }
  void IT6200outputset(int32_t on) override { Rec("IT6200outputset", on); }
  double IT6200readVf() override { return Rec("IT6200readVf"), Pop(it62Vf); }
  double IT6200readAmperes() override { return Rec("IT6200readmA"), Pop(it62A); }
  int32_t IT68xxcomopen(int32_t p) override { return Rec("IT68xxcomopen", p), openResult; }
  void IT68xxControlMethod(int32_t m) override { Rec("IT68xxControlMethod", m); }
  void IT68xxwriteMaxVF(double v) override { Rec("IT68xxwriteMaxVF", v); }
  void IT68xxwriteVF(double v) override { Rec("IT68xxwriteVF", v); }
  void IT68xxwritemA(double v) override { Rec("IT68xxwritemA", v); }
  void IT68xxoutputset(int32_t on) override { Rec("IT68xxoutputset", on); }
  double IT68xxreadVF() override { return Rec("IT68xxreadVF"), Pop(it68Vf); }
  double IT68xxreadmA() override { return Rec("IT68xxreadmA"), Pop(it68mA); }

 private:
  void Rec(const std::string& name) { calls.push_back({clock_ ? clock_->NowMs() : 0, name}); }
  void Rec(const std::string& name, double v) { Rec(name + "(" + FormatShortest(v) + ")"); }
  static double Pop(std::deque<double>& q) {
    if (q.empty()) return 0;
    const double v = q.front();
    q.pop_front();
    return v;
  }
  Clock* clock_;
};

}  // namespace kqb::testing
