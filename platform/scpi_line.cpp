#include "platform/scpi_line.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#include <chrono>
#include <thread>

#include "platform/numbers.h"

namespace kqb {

bool ScpiLine::Open(int com, int baud) {
  port_.Close();
  pending_.clear();
  if (com < 1) return false;
  port_.SetPort("COM" + std::to_string(com));
  port_.SetBaudRate(baud);
  return port_.Open();
}

void ScpiLine::Close() {
  port_.Close();
  pending_.clear();
}

bool ScpiLine::Connected() const { return port_.Connected(); }

bool ScpiLine::Write(std::string_view command) {
  if (!port_.Connected()) return false;
  std::string line(command);
  line += terminator_;
  return port_.WriteStr(line) == static_cast<int>(line.size());
}

std::optional<std::string> ScpiLine::Query(std::string_view command, int timeoutMs) {
  if (!port_.Connected()) return std::nullopt;
  // A reply that came too late for an earlier query must not pass for this one's.
  port_.ClearBuffer();
  pending_.clear();
  if (!Write(command)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (port_.InputCount() > 0) pending_ += port_.ReadStr();
    const auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string reply = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!reply.empty() && reply.back() == '\r') reply.pop_back();
      return reply;
    }
    if (pending_.size() > 4096) pending_.clear();  // no line end in sight: not a SCPI reply
    if (std::chrono::steady_clock::now() >= deadline || !port_.Connected()) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::optional<double> ScpiLine::QueryNumber(std::string_view command, int timeoutMs) {
  const auto reply = Query(command, timeoutMs);
  if (!reply) return std::nullopt;
  std::string_view t = Trim(*reply);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  return ParseFloat(t);
}

ScpiLine& ScpiSupply::Line() {
  if (!line_) line_.emplace(settings_.terminator);
  return *line_;
}

int32_t ScpiSupply::Open(int com) noexcept {
  try {
    std::lock_guard lk(mu_);
    ScpiLine& line = Line();
    if (!line.Open(com, settings_.baud)) return 1;
    if (!line.Query(settings_.identify, settings_.replyTimeoutMs)) {
      line.Close();
      return 2;
    }
    return 0;
  } catch (...) {
    DebugOutput("power supply on COM" + std::to_string(com) + ": opening failed: " + CurrentExceptionText());
    return 1;
  }
}

void ScpiSupply::Send(const std::string& command) noexcept {
  try {
    std::lock_guard lk(mu_);
    Line().Write(command);
  } catch (...) {
    DebugOutput("power supply: \"" + command + "\" not sent: " + CurrentExceptionText());
  }
}

double ScpiSupply::Read(const char* query) noexcept {
  try {
    std::lock_guard lk(mu_);
    return Line().QueryNumber(query, settings_.replyTimeoutMs).value_or(0.0);
  } catch (...) {
    DebugOutput(std::string("power supply: \"") + (query ? query : "") + "\" not read: " + CurrentExceptionText());
    return 0;
  }
}

std::string ScpiNumber(double v) { return FormatShortest(v); }

}  // namespace kqb
