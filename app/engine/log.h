// The main program's log writer: one text file per kind in the "log" folder under the application path.
#pragma once
#include <string_view>

namespace kqb {

// Log kinds and their files under AppPath()/log.
enum LogKind : int {
  kLogMessage = 1,  // message.log
  kLogSystem = 2,   // system.log
  kLogNetCall = 3,  // NetCall.log
  kLogTest201 = 4,  // Test201.log
  kLogTask201 = 5,  // Task201.log
};

// Log files beyond this size are deleted after a write (the line just written goes with them).
inline constexpr long long kLogMaxBytes = 5000000;

// Appends "[yyyy-MM-dd hh:mm:ss]" + text + CR LF (local time; text UTF-8, written as GBK) to the file of the
// kind. Creates the log folder when missing. Any other kind writes nothing. Never throws; a failure loses
// the line. Safe to call from any thread: one write per line on an append descriptor, and a process-wide
// lock around write, size check and delete.
void WriteLog(std::string_view text, int kind) noexcept;

}  // namespace kqb
