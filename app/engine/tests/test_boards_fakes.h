// Scripted stand-ins for the board tests: a virtual clock, a serial line whose replies arrive at virtual times,
// and a host that records what the routines show.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <type_traits>
#include <variant>

#include "app/engine/boards.h"
#include "app/engine/config.h"
#include "app/engine/host.h"
#include "app/engine/language.h"
#include "platform/clock.h"

namespace kqb::testing {

class FakeClock final : public Clock {
 public:
  long long NowMs() override { return now_.load(); }
  void SleepMs(int ms) override {
    if (ms > 0) now_ += ms;
    sleeps.push_back(ms);
  }
  std::atomic<long long> now_{1000000};
  std::vector<int> sleeps;
};

// A line whose replies are scripted against the virtual clock: a responder sees every write and schedules
// arrivals with Arrive(); data becomes readable once the clock has reached its time.
class ScriptLine final : public BoardLine {
 public:
  explicit ScriptLine(Clock& clock) : clock_(clock) {}

  struct Write {
    long long at;
    std::string bytes;
    std::string port;
  };

  // Names that exist; an empty set lets every name open.
  std::set<std::string> existing;
  std::function<void(ScriptLine&, const std::string& written)> responder;
  std::vector<Write> writes;
  std::vector<std::string> opened;  // every name an Open was tried on
  int clears = 0;
  bool writeFails = false;

  void Arrive(long long delayMs, std::string bytes) {
    pending_.emplace_back(clock_.NowMs() + delayMs, std::move(bytes));
  }
  void ConnectAs(std::string name) {
    name_ = std::move(name);
    connected_ = true;
  }
  const std::string& Name() const { return name_; }

  bool Open(const std::string& name, bool keepEvents) override {
    opened.push_back(name);
    keptEvents.push_back(keepEvents);
    connected_ = name != "COM0" && (existing.empty() || existing.count(name) > 0);
    name_ = connected_ ? name : std::string();
    buffer_.clear();
    bufferAt_.clear();
    pending_.clear();
    return connected_;
  }
  void Close() override {
    connected_ = false;
    buffer_.clear();
    bufferAt_.clear();
    pending_.clear();
  }
  bool Connected() const override { return connected_; }
  int WriteStr(std::string_view bytes) override {
    if (!connected_ || writeFails) return -1;
    writes.push_back({clock_.NowMs(), std::string(bytes), name_});
    if (responder) responder(*this, std::string(bytes));
    return int(bytes.size());
  }
  int InputCount() const override {
    Deliver();
    return int(buffer_.size());
  }
  std::string ReadStr() override {
    Deliver();
    std::string out;
    out.swap(buffer_);
    bufferAt_.clear();
    return out;
  }
  // The virtual time each character arrived at.
  std::string ReadStrTimed(Clock&, std::vector<long long>& arrivedAtMs) override {
    Deliver();
    arrivedAtMs.insert(arrivedAtMs.end(), bufferAt_.begin(), bufferAt_.end());
    bufferAt_.clear();
    std::string out;
    out.swap(buffer_);
    return out;
  }
  void ClearBuffer() override {
    ++clears;
    Deliver();
    buffer_.clear();
    bufferAt_.clear();
  }
  std::string LastError() const override { return connected_ ? "" : "COM: the port is not open"; }

  std::vector<bool> keptEvents;

 private:
  void Deliver() const {
    const long long now = clock_.NowMs();
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->first <= now) {
        buffer_ += it->second;
        bufferAt_.insert(bufferAt_.end(), it->second.size(), it->first);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }

  Clock& clock_;
  bool connected_ = false;
  std::string name_;
  mutable std::string buffer_;
  mutable std::vector<long long> bufferAt_;
  mutable std::deque<std::pair<long long, std::string>> pending_;
};

// Records the status texts the board routines show; the job host's other calls are not used by them.
class RecordingHost : public JobHost {
 public:
  void ShowStatus(std::string_view text) override {
    std::lock_guard<std::mutex> lk(mu);
    status.emplace_back(text);
  }
  void ShowStatusPanel(int panel, std::string_view text) override {
    std::lock_guard<std::mutex> lk(mu);
    panels.emplace_back(panel, std::string(text));
  }
  bool ReadLeakageBox() override { return leakage; }
  void ShowDialogStatus(JobDialog, std::string_view) override {}
  void CloseDialog(JobDialog) override {}
  void ShowIntegrationTime(int) override {}
  void SelectTesterPort(int) override {}
  std::string ReadPositionList() override { return {}; }
  std::optional<std::string> ReadTopFlowRow(int) override { return std::nullopt; }
  void ShowTip(std::string_view) override {}
  void ShowError(std::string_view) override {}
  void PositionResult(int, int) override {}
  void JobFinished() override {}
  // The log sink of a Boards under test.
  std::function<void(std::string_view)> LogSink() {
    return [this](std::string_view text) {
      std::lock_guard<std::mutex> lk(mu);
      logs.emplace_back(text);
    };
  }

  std::mutex mu;
  std::atomic<bool> leakage{false};
  std::vector<std::string> status;
  std::vector<std::pair<int, std::string>> panels;
  std::vector<std::string> logs;
};

// A configuration record with the settings file's defaults, as LoadConfig leaves it without a file.
inline TConfigPara DefaultConfig() {
  TConfigPara cfg;
  TBiaoShi biaoshi;
  TCoordRange range;
  const ConfigTargets targets{&cfg, &biaoshi, &range};
  for (const ConfigKey& k : ConfigKeys()) {
    if (k.file != ConfigFile::Main || !k.loaded) continue;
    std::visit(
        [&](auto* field) {
          using T = std::remove_pointer_t<decltype(field)>;
          if constexpr (std::is_same_v<T, std::string>) {
            *field = k.textDefault ? k.textDefault : "";
          } else {
            *field = static_cast<T>(k.numDefault);
          }
        },
        k.field(targets));
  }
  cfg.Station = 1;
  return cfg;
}

// The Chinese language table.
inline const TLanguageSet& ChineseTexts() {
  static const TLanguageSet set = [] {
    TLanguageSet s;
    s.LoadChineseTexts();
    return s;
  }();
  return set;
}

inline const TLanguageSet& EnglishTexts() {
  static const TLanguageSet set = [] {
    TLanguageSet s;
    s.LoadEnglishTexts();
    return s;
  }();
  return set;
}

}  // namespace kqb::testing
