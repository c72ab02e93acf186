// A JobHost for tests: records every call in order and answers the reads from fields the test sets.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/host.h"

namespace kqb {

class RecordingHost : public JobHost {
 public:
  struct Call {
    std::string what;  // "status", "panel", "dialogStatus", "closeDialog", "integrationTime", "testerPort",
                       // "readPositions", "readLeakage", "readTopRow", "tip", "error", "result", "finished"
    std::string text;
    int a = 0;
    int b = 0;
    friend bool operator==(const Call&, const Call&) = default;
  };

  // Answers of the reads.
  std::string positionList;
  bool leakageBox = false;
  std::optional<std::string> topFlowRow;

  void ShowStatus(std::string_view text) override { Add({"status", std::string(text)}); }
  void ShowStatusPanel(int panel, std::string_view text) override { Add({"panel", std::string(text), panel}); }
  void ShowDialogStatus(JobDialog d, std::string_view text) override {
    Add({"dialogStatus", std::string(text), static_cast<int>(d)});
  }
  void CloseDialog(JobDialog d) override { Add({"closeDialog", {}, static_cast<int>(d)}); }
  void ShowIntegrationTime(int ms) override { Add({"integrationTime", {}, ms}); }
  void SelectTesterPort(int index) override { Add({"testerPort", {}, index}); }
  std::string ReadPositionList() override {
    Add({"readPositions", {}});
    return positionList;
  }
  bool ReadLeakageBox() override {
    Add({"readLeakage", {}});
    return leakageBox;
  }
  std::optional<std::string> ReadTopFlowRow(int station) override {
    Add({"readTopRow", {}, station});
    return topFlowRow;
  }
  void ShowTip(std::string_view text) override { Add({"tip", std::string(text)}); }
  void ShowError(std::string_view message) override { Add({"error", std::string(message)}); }
  void PositionResult(int position, int code) override { Add({"result", {}, position, code}); }
  void JobFinished() override { Add({"finished", {}}); }

  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Only the calls of one kind, e.g. Of("result").
  std::vector<Call> Of(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : Calls())
      if (c.what == what) out.push_back(c);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  void Add(Call c) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(c));
  }
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace kqb
