// Saves that span several files, taking effect whole or not at all, also when the process is killed or the
// machine loses power in the middle:
//   1. every file is written under its temporary name beside its target and flushed (Stage);
//   2. a journal naming each temporary file and its target is written atomically into the home folder: from that
//      moment the save counts as done (Commit);
//   3. the temporaries are renamed over their targets, the folders flushed, the journal removed.
// A save killed before step 2 leaves only temporaries, which the next start removes: every file stays the old one.
// A save killed after step 2 is completed by the next start (CompleteInterruptedSaves): every file becomes the new
// one. No Qt.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kqb {

class FileTransaction {
 public:
  // home: the folder the journal goes in, where the next start looks for it (the station folder).
  explicit FileTransaction(std::filesystem::path home);
  // A transaction not committed removes what it staged: nothing of it remains.
  ~FileTransaction();
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // Writes bytes to a temporary file beside target (the target found as WriteFileAtomic finds it: any case of its
  // name, a symbolic link followed). False when that failed; the target is untouched either way. A second Stage of
  // the same target replaces the first.
  bool Stage(const std::filesystem::path& target, std::string_view bytes);

  // Puts every staged file in place. False when the journal could not be written (every target then stays as it
  // was and the staged files are removed), or when a rename failed after it: the journal then stays, and the next
  // start completes the save. Call once, after every Stage succeeded.
  bool Commit();

  // The target whose Stage or rename failed last (empty when none); the journal's path when that failed.
  const std::filesystem::path& FailedPath() const { return failed_; }

 private:
  struct Entry {
    std::filesystem::path temporary;
    std::filesystem::path target;
  };
  void Discard();

  std::filesystem::path home_;
  std::vector<Entry> entries_;
  std::filesystem::path failed_;
  bool committed_ = false;
};

// What CompleteInterruptedSaves did, for the log.
struct InterruptedSaves {
  std::vector<std::filesystem::path> completed;  // journals whose saves were completed
  std::vector<std::filesystem::path> removed;    // temporary files (or folders) of unfinished saves removed
  std::vector<std::filesystem::path> failed;     // what could not be completed or removed
};

// At start, before anything reads the files: completes every save whose journal lies in home, then removes the
// temporary files and folders our saves name (TemporaryNameFor) in home and in each of folders. What a process
// still running left (its process id is alive and not ours) is not touched.
InterruptedSaves CompleteInterruptedSaves(const std::filesystem::path& home,
                                          const std::vector<std::filesystem::path>& folders = {});

// Whether a file name is a journal of FileTransaction.
bool IsTransactionJournalName(std::string_view fileName);

}  // namespace kqb
