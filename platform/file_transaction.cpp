#include "platform/file_transaction.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/fileio.h"

namespace kqb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournalPrefix = ".kqb-save-";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kJournalHeader = "KQB multi-file save 1\n";

bool Exists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A path as the journal keeps it: relative to home when it lies there, so a station folder that was moved still
// completes its save.
std::string Relative(const fs::path& home, const fs::path& p) {
  const std::string h = home.string(), s = p.string();
  if (!h.empty() && s.size() > h.size() + 1 && s.compare(0, h.size(), h) == 0 && s[h.size()] == '/')
    return s.substr(h.size() + 1);
  return s;
}

fs::path Absolute(const fs::path& home, const std::string& s) {
  const fs::path p(s);
  return p.is_absolute() ? p : home / p;
}

// Each path as its length in bytes, ":", the bytes and a line end: any byte a file name may hold is kept.
void PutPath(std::string& out, const std::string& s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
  out += '\n';
}

std::optional<std::string> TakePath(std::string_view text, size_t& pos) {
  const size_t colon = text.find(':', pos);
  if (colon == std::string_view::npos || colon == pos || colon - pos > 6) return std::nullopt;
  size_t n = 0;
  for (size_t i = pos; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(text[i] - '0');
  }
  if (colon + 1 + n >= text.size() || text[colon + 1 + n] != '\n') return std::nullopt;
  pos = colon + 2 + n;
  return std::string(text.substr(colon + 1, n));
}

struct JournalEntry {
  fs::path temporary, target;
};

// The entries of a journal; nullopt when it is not one of ours or is damaged. An entry whose temporary file does
// not carry our temporary name beside its target is refused: a journal only ever renames what a save staged.
std::optional<std::vector<JournalEntry>> ParseJournal(const fs::path& home, std::string_view text) {
  if (text.substr(0, kJournalHeader.size()) != kJournalHeader) return std::nullopt;
  size_t pos = kJournalHeader.size();
  std::vector<JournalEntry> entries;
  while (pos < text.size()) {
    const auto tmp = TakePath(text, pos);
    if (!tmp) return std::nullopt;
    const auto target = TakePath(text, pos);
    if (!target) return std::nullopt;
    JournalEntry e{Absolute(home, *tmp), Absolute(home, *target)};
    if (e.temporary.parent_path() != e.target.parent_path() || !IsTemporaryName(e.temporary.filename().string()))
      return std::nullopt;
    entries.push_back(std::move(e));
  }
  return entries;
}

bool SyncFolders(const std::vector<fs::path>& targets) {
  std::vector<fs::path> folders;
  for (const fs::path& t : targets) {
    fs::path dir = t.parent_path();
    if (dir.empty()) dir = ".";
    if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
  }
  bool ok = true;
  for (const fs::path& dir : folders) ok = SyncFolder(dir) && ok;
  return ok;
}

// Another process that is still running (a save of its own may be under way).
bool OtherLiveProcess(long pid) {
  if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool JournalOfLiveProcess(std::string_view name) {
  // ".kqb-save-<pid>_<n>.journal"
  const std::string_view rest = name.substr(kJournalPrefix.size());
  long pid = 0;
  size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') pid = pid * 10 + (rest[i++] - '0');
  return i > 0 && OtherLiveProcess(pid);
}

}  // namespace

bool IsTransactionJournalName(std::string_view n) {
  return n.size() > kJournalPrefix.size() + kJournalSuffix.size() &&
         n.substr(0, kJournalPrefix.size()) == kJournalPrefix &&
         n.substr(n.size() - kJournalSuffix.size()) == kJournalSuffix;
}

FileTransaction::FileTransaction(fs::path home) : home_(std::move(home)) {
  if (home_.empty()) home_ = ".";
}

FileTransaction::~FileTransaction() {
  if (!committed_) Discard();
}

void FileTransaction::Discard() {
  for (const Entry& e : entries_) ::unlink(e.temporary.c_str());
  entries_.clear();
}

bool FileTransaction::Stage(const fs::path& target, std::string_view bytes) {
  const fs::path resolved = SaveTarget(target);
  // Only a file can be replaced by a rename: anything else in its place fails here, before anything is committed.
  struct stat st {};
  if (resolved.empty() || (::lstat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
    failed_ = target;
    return false;
  }
  const fs::path tmp = StageFile(resolved, bytes);
  if (tmp.empty()) {
    failed_ = target;
    return false;
  }
  for (Entry& e : entries_) {
    if (e.target == resolved) {
      ::unlink(e.temporary.c_str());
      e.temporary = tmp;
      return true;
    }
  }
  entries_.push_back({tmp, resolved});
  return true;
}

bool FileTransaction::Commit() {
  static std::atomic<unsigned> counter{0};
  committed_ = true;
  if (entries_.empty()) return true;
  std::string journal(kJournalHeader);
  for (const Entry& e : entries_) {
    PutPath(journal, Relative(home_, e.temporary));
    PutPath(journal, Relative(home_, e.target));
  }
  const fs::path journalPath = home_ / (std::string(kJournalPrefix) + std::to_string(::getpid()) + "_" +
                                        std::to_string(counter.fetch_add(1)) + std::string(kJournalSuffix));
  // WriteFileAtomic flushes the journal and the folder: once it returns, the save is done whatever happens next.
  if (!WriteFileAtomic(journalPath, journal)) {
    failed_ = journalPath;
    Discard();
    return false;
  }
  bool ok = true;
  std::vector<fs::path> targets;
  for (const Entry& e : entries_) {
    targets.push_back(e.target);
    if (::rename(e.temporary.c_str(), e.target.c_str()) != 0) {
      ok = false;
      failed_ = e.target;
    }
  }
  // The renames reach the disk before the journal goes; a journal left behind completes the save again.
  if (!SyncFolders(targets)) ok = false;
  if (!ok) return false;
  ::unlink(journalPath.c_str());
  SyncFolder(home_);
  entries_.clear();
  return true;
}

InterruptedSaves CompleteInterruptedSaves(const fs::path& home, const std::vector<fs::path>& folders) {
  InterruptedSaves done;
  std::vector<fs::path> keep;  // temporaries of journals that could not be completed
  std::error_code ec;
  std::vector<fs::path> journals;
  for (fs::directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsTransactionJournalName(name) && !JournalOfLiveProcess(name)) journals.push_back(it->path());
  }
  std::sort(journals.begin(), journals.end());  // one process's saves in the order they were made
  for (const fs::path& j : journals) {
    const std::optional<std::string> text = ReadFileBytes(j);
    const auto entries = text ? ParseJournal(home, *text) : std::nullopt;
    if (!entries) {
      done.failed.push_back(j);
      continue;
    }
    bool ok = true;
    std::vector<fs::path> targets;
    for (const JournalEntry& e : *entries) {
      targets.push_back(e.target);
      if (!Exists(e.temporary)) continue;  // put in place before the interruption
      if (::rename(e.temporary.c_str(), e.target.c_str()) != 0) {
        ok = false;
        done.failed.push_back(e.target);
        keep.push_back(e.temporary);
      }
    }
    if (!SyncFolders(targets)) ok = false;
    if (!ok) continue;
    ::unlink(j.c_str());
    done.completed.push_back(j);
  }
  if (!done.completed.empty()) SyncFolder(home);

  std::vector<fs::path> scan = {home};
  for (const fs::path& f : folders)
    if (std::find(scan.begin(), scan.end(), f) == scan.end()) scan.push_back(f);
  for (const fs::path& dir : scan) {
    std::error_code dec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(dir, dec), end; !dec && it != end; it.increment(dec)) {
      long pid = 0;
      if (!IsTemporaryName(it->path().filename().string(), &pid) || OtherLiveProcess(pid)) continue;
      if (std::find(keep.begin(), keep.end(), it->path()) != keep.end()) continue;
      doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) {
      std::error_code rec;
      fs::remove_all(p, rec);
      (rec ? done.failed : done.removed).push_back(p);
    }
  }
  return done;
}

}  // namespace kqb
