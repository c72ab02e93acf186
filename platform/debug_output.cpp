#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kqb {

void DebugOutput(std::string_view text) {
  static const bool quiet = [] {
    const char* q = std::getenv("KQB_LOG_QUIET");
    return q && *q && *q != '0';
  }();
  if (quiet) return;
  static std::mutex m;
  std::lock_guard lk(m);
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace kqb
