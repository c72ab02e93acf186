// A scripted spectrometer for the acquisition and job tests: every call is recorded with its arguments, lit calls
// answer with records built by a script.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/spectrometer_types.h"
#include "drivers/common/result_record.h"

namespace kqb::testing {

class FakeSpectrometer final : public SpectrometerCalls {
 public:
  struct Call {
    std::string name;
    int a = 0, b = 0;  // device/port, time
    double dx = 0, dy = 0;
    int window = 0, frameMode = 0;
  };
  // Fills a lit record; the result is the call's result. n counts the lit calls from 0.
  std::function<int(int n, int timeArg, ResultRecord& r)> lit = [](int, int, ResultRecord& r) {
    r[rr::kSaturation] = 0.5;
    return 0;
  };
  std::function<int(int n, int timeArg, EmissionRecord& e)> emission = [](int, int, EmissionRecord& e) {
    e[30] = 0.5f * 65535;
    return 0;
  };
  int setInteTimeResult = 0;

  // Back to the default script, nothing recorded.
  void Reset() {
    std::lock_guard lk(mu_);
    calls_.clear();
    litN_ = 0;
    setInteTimeResult = 0;
    lit = [](int, int, ResultRecord& r) {
      r[rr::kSaturation] = 0.5;
      return 0;
    };
  }

  std::vector<Call> Calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }
  std::vector<Call> Named(const std::string& n) {
    std::vector<Call> out;
    for (const Call& c : Calls())
      if (c.name == n) out.push_back(c);
    return out;
  }
  int LitCount() {
    std::lock_guard lk(mu_);
    return litN_;
  }

  // What the dark calls of the drivers report (the leducore one is not used by the caller).
  int darkResult = 0;
  int32_t SetInteTime(int32_t port, int32_t t) override {
    Add({"SetInteTime", port, t});
    return setInteTimeResult;
  }
  int32_t ColorTest(int32_t port, double* rec, double dx, double dy, int32_t w, int32_t fm) override {
    Add({"ColorTest", port, 0, dx, dy, w, fm});
    return Lit(LastTime(), rec);
  }
  int32_t GetBack(int32_t port, int32_t t, int32_t fm) override {
    Add({"GetBack", port, t, 0, 0, 0, fm});
    return darkResult;
  }
  int32_t usbColorTest(int32_t dev, int32_t t, double* rec, double dx, double dy, int32_t w) override {
    Add({"usbColorTest", dev, t, dx, dy, w});
    return Lit(t, rec);
  }
  int32_t ucoreGetBack(int32_t dev, int32_t us) override {
    Add({"ucoreGetBack", dev, us});
    return 0;
  }
  int32_t ucoreColorTest(int32_t dev, int32_t us, double* rec, double dx, double dy, int32_t w) override {
    Add({"ucoreColorTest", dev, us, dx, dy, w});
    return Lit(us, rec);
  }
  int32_t tormixGetBack(int32_t t) override {
    Add({"tormixGetBack", 0, t});
    return darkResult;
  }
  int32_t tormixColorTest(int32_t t, double* rec, double dx, double dy, int32_t w) override {
    Add({"tormixColorTest", 0, t, dx, dy, w});
    return Lit(t, rec);
  }
  int32_t quarnelGetBack(int32_t dev, int32_t t) override {
    Add({"quarnelGetBack", dev, t});
    return darkResult;
  }
  int32_t quarnelColorTest(int32_t dev, int32_t t, double* rec, double dx, double dy, int32_t w) override {
    Add({"quarnelColorTest", dev, t, dx, dy, w});
    return Lit(t, rec);
  }
  int32_t RQ_Emission_DarkStorage(float t, int32_t avg, int32_t hw) override {
    Add({"RQ_Emission_DarkStorage", avg, static_cast<int>(t), 0, 0, hw});
    return darkResult;
  }
  int32_t RQ_Emission_GetData(float t, int32_t avg, int32_t hw, float dx, float dy, float* rec) override {
    Add({"RQ_Emission_GetData", avg, static_cast<int>(t), dx, dy, hw});
    EmissionRecord e;
    int n;
    {
      std::lock_guard lk(mu_);
      n = litN_++;
    }
    const int rc = emission(n, static_cast<int>(t), e);
    std::copy(e.v.begin(), e.v.end(), rec);
    return rc;
  }

 private:
  int LastTime() {
    std::lock_guard lk(mu_);
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
      if (it->name == "SetInteTime") return it->b;
    return 0;
  }
  int Lit(int t, double* rec) {
    int n;
    {
      std::lock_guard lk(mu_);
      n = litN_++;
    }
    ResultRecord r;
    const int rc = lit(n, t, r);
    std::copy(r.v.begin(), r.v.end(), rec);
    return rc;
  }
  void Add(Call c) {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(c));
  }
  std::mutex mu_;
  std::vector<Call> calls_;
  int litN_ = 0;
};

}  // namespace kqb::testing
