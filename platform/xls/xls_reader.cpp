// Reading .xls workbooks through libfreexl, in a child process: every cell as text.
#include <freexl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <new>

#include "platform/ascii.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/xls/xls.h"

namespace kqb {

namespace {

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string ShortestText(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// An open workbook; closed with the object.
class Workbook {
 public:
  // file: the path as found on disk; path: as the caller named it, for the messages.
  bool Open(const std::filesystem::path& file, const std::filesystem::path& path, std::string* error) {
    int rc = freexl_open(file.c_str(), &handle_);
    if (rc != FREEXL_OK) {
      handle_ = nullptr;
      if (rc == FREEXL_FILE_NOT_FOUND) return Fail(error, "文件不存在或无法读取：" + path.string());
      if (rc == FREEXL_INSUFFICIENT_MEMORY) return Fail(error, "内存不足，无法读取文件：" + path.string());
      return Fail(error, "文件不是Excel 97-2003工作簿（.xls）或已损坏：" + path.string());
    }
    unsigned info = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
      return Fail(error, "工作簿有密码保护，无法读取：" + path.string());
    return true;
  }
  ~Workbook() {
    if (handle_) freexl_close(handle_);
  }

  std::optional<std::vector<std::string>> SheetNames(const std::filesystem::path& path, std::string* error) const {
    unsigned count = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
      Fail(error, "文件不是Excel 97-2003工作簿（.xls）或已损坏：" + path.string());
      return std::nullopt;
    }
    std::vector<std::string> names;
    for (unsigned i = 0; i < count && i <= 0xFFFF; ++i) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name) != FREEXL_OK) {
        Fail(error, "文件不是Excel 97-2003工作簿（.xls）或已损坏：" + path.string());
        return std::nullopt;
      }
      names.emplace_back(name ? name : "");
    }
    return names;
  }

  std::optional<XlsTextSheet> Sheet(unsigned index, std::string name, const std::filesystem::path& path,
                                    std::string* error) const {
    auto damaged = [&] {
      Fail(error, "工作表“" + name + "”已损坏，无法读取：" + path.string());
      return std::nullopt;
    };
    unsigned rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK)
      return damaged();
    XlsTextSheet sheet;
    sheet.name = std::move(name);
    sheet.rows.resize(rows);
    for (unsigned r = 0; r < rows; ++r) {
      std::vector<std::string>& row = sheet.rows[r];
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(handle_, r, c, &v) != FREEXL_OK) return damaged();
        std::string text;
        switch (v.type) {
          case FREEXL_CELL_INT:
            text = std::to_string(v.value.int_value);
            break;
          case FREEXL_CELL_DOUBLE:
            text = ShortestText(v.value.double_value);
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            if (v.value.text_value) text = v.value.text_value;
            break;
          default:
            break;
        }
        if (text.empty()) continue;
        row.resize(c + 1u);
        row[c] = std::move(text);
      }
    }
    // Rows at the end that hold nothing are no part of the sheet's contents.
    while (!sheet.rows.empty() && sheet.rows.back().empty()) sheet.rows.pop_back();
    return sheet;
  }

 private:
  const void* handle_ = nullptr;
};

}  // namespace

namespace {

// What one read asks for and what it gives.
struct ReadRequest {
  enum Kind { kNames, kOneSheet, kAllSheets } kind = kNames;
  std::string name;  // kOneSheet
};
struct ReadResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> names;
  std::vector<XlsTextSheet> sheets;
};

ReadResult ReadHere(const std::filesystem::path& file, const std::filesystem::path& path, const ReadRequest& req) {
  ReadResult res;
  try {
    Workbook book;
    if (!book.Open(file, path, &res.error)) return res;
    auto names = book.SheetNames(path, &res.error);
    if (!names) return res;
    if (req.kind == ReadRequest::kNames) {
      res.names = std::move(*names);
      res.ok = true;
      return res;
    }
    std::vector<std::size_t> wanted;
    if (req.kind == ReadRequest::kAllSheets) {
      for (std::size_t i = 0; i < names->size(); ++i) wanted.push_back(i);
    } else {
      std::size_t found = names->size();
      for (std::size_t i = 0; i < names->size() && found == names->size(); ++i)
        if ((*names)[i] == req.name) found = i;
      for (std::size_t i = 0; i < names->size() && found == names->size(); ++i)
        if (EqualNoCaseAscii((*names)[i], req.name)) found = i;
      if (found == names->size()) {
        res.error = "工作簿中没有名为“" + req.name + "”的工作表：" + path.string();
        return res;
      }
      wanted.push_back(found);
    }
    for (std::size_t i : wanted) {
      auto sheet = book.Sheet(static_cast<unsigned>(i), (*names)[i], path, &res.error);
      if (!sheet) return res;
      res.sheets.push_back(std::move(*sheet));
    }
    res.ok = true;
  } catch (const std::bad_alloc&) {
    res = ReadResult{};
    res.error = "内存不足，无法读取文件：" + path.string();
  }
  return res;
}

// ---- the result as bytes, between the reading process and the program ----
void PutU32(std::string& b, std::size_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutText(std::string& b, const std::string& s) {
  PutU32(b, s.size());
  b += s;
}
std::string Encode(const ReadResult& r) {
  std::string b;
  b.push_back(r.ok ? 1 : 0);
  PutText(b, r.error);
  PutU32(b, r.names.size());
  for (const auto& n : r.names) PutText(b, n);
  PutU32(b, r.sheets.size());
  for (const auto& s : r.sheets) {
    PutText(b, s.name);
    PutU32(b, s.rows.size());
    for (const auto& row : s.rows) {
      PutU32(b, row.size());
      for (const auto& cell : row) PutText(b, cell);
    }
  }
  return b;
}
class Decoder {
 public:
  explicit Decoder(std::string_view b) : b_(b) {}
  bool U32(std::size_t& v) {
    if (b_.size() - at_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::size_t>(static_cast<unsigned char>(b_[at_ + i])) << (8 * i);
    at_ += 4;
    return true;
  }
  bool Text(std::string& s) {
    std::size_t n = 0;
    if (!U32(n) || b_.size() - at_ < n) return false;
    s.assign(b_.substr(at_, n));
    at_ += n;
    return true;
  }
  bool Byte(char& c) {
    if (at_ >= b_.size()) return false;
    c = b_[at_++];
    return true;
  }
  bool Count(std::size_t& n) { return U32(n) && n <= b_.size() - at_; }  // every item takes a byte at least
  bool AtEnd() const { return at_ == b_.size(); }

 private:
  std::string_view b_;
  std::size_t at_ = 0;
};
std::optional<ReadResult> Decode(std::string_view bytes) {
  Decoder d(bytes);
  ReadResult r;
  char ok = 0;
  std::size_t n = 0;
  if (!d.Byte(ok) || !d.Text(r.error) || !d.Count(n)) return std::nullopt;
  r.ok = ok == 1;
  r.names.resize(n);
  for (auto& name : r.names)
    if (!d.Text(name)) return std::nullopt;
  if (!d.Count(n)) return std::nullopt;
  r.sheets.resize(n);
  for (auto& s : r.sheets) {
    if (!d.Text(s.name) || !d.Count(n)) return std::nullopt;
    s.rows.resize(n);
    for (auto& row : s.rows) {
      if (!d.Count(n)) return std::nullopt;
      row.resize(n);
      for (auto& cell : row)
        if (!d.Text(cell)) return std::nullopt;
    }
  }
  if (!d.AtEnd()) return std::nullopt;
  return r;
}

// libfreexl reads outside its buffers on some damaged files and may loop on others, so every file is read in a
// child process: whatever the file does to the library, the program gets the workbook or a message, within
// the read time limit.
std::atomic<long long> readTimeoutMs{30000};

}  // namespace
}  // namespace kqb

// Under a sanitizer with a fuzzer, a fault in the child would be reported by the fuzzer as its own: the child
// drops that callback. Without a sanitizer the symbol is absent.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace kqb {
namespace {

ReadResult ReadIsolated(const std::filesystem::path& path, const ReadRequest& req) {
  ReadResult failed;
  // The name is looked up here, so the child takes no lock another thread of the program may hold.
  const std::filesystem::path file = ResolveNoCase(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    failed.error = "文件不存在或无法读取：" + path.string();
    return failed;
  }
  failed.error = "文件不是Excel 97-2003工作簿（.xls）或已损坏：" + path.string();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failed.error = "无法读取文件：" + path.string();
    return failed;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    failed.error = "无法读取文件：" + path.string();
    return failed;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (&__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
    std::string out;
    try {
      out = Encode(ReadHere(file, path, req));
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(WriteAll(fds[1], out) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string bytes;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs.load());
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) {
      timedOut = rc == 0;
      break;
    }
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    failed.error = "读取文件超时，文件可能已损坏：" + path.string();
    return failed;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) failed.error = "内存不足，无法读取文件：" + path.string();
    return failed;
  }
  auto r = Decode(bytes);
  return r ? std::move(*r) : failed;
}

bool Done(const ReadResult& r, std::string* error) {
  if (!r.ok) Fail(error, r.error.empty() ? "无法读取文件" : r.error);
  return r.ok;
}

}  // namespace

void SetXlsReadTimeout(std::chrono::milliseconds limit) { readTimeoutMs = std::max<long long>(1, limit.count()); }

std::optional<std::vector<std::string>> ReadXlsSheetNames(const std::filesystem::path& path, std::string* error) {
  ReadResult r = ReadIsolated(path, {ReadRequest::kNames, {}});
  if (!Done(r, error)) return std::nullopt;
  return std::move(r.names);
}

std::optional<XlsTextSheet> ReadXlsSheet(const std::filesystem::path& path, std::string_view name,
                                         std::string* error) {
  ReadResult r = ReadIsolated(path, {ReadRequest::kOneSheet, std::string(name)});
  if (!Done(r, error) || r.sheets.size() != 1) return std::nullopt;
  return std::move(r.sheets.front());
}

std::optional<std::vector<XlsTextSheet>> ReadXlsWorkbook(const std::filesystem::path& path, std::string* error) {
  ReadResult r = ReadIsolated(path, {ReadRequest::kAllSheets, {}});
  if (!Done(r, error)) return std::nullopt;
  return std::move(r.sheets);
}

}  // namespace kqb
