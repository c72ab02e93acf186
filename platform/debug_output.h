// The one sink for the libraries' debugger output: stderr, silent when KQB_LOG_QUIET is set.
#pragma once
#include <string_view>

namespace kqb {

void DebugOutput(std::string_view text);

}  // namespace kqb
