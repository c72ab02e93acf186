// What a catch-all caught, for a log line: the exception's type and, for a std::exception, its message.
#pragma once
#include <string>

namespace kqb {

// Call inside a catch block only. "std::runtime_error: no such file", "int", "unknown exception" (no type known).
std::string CurrentExceptionText();

}  // namespace kqb
