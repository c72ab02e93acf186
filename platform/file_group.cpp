#include "platform/file_group.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/fileio.h"
#include "platform/paths.h"

namespace kqb {

namespace fs = std::filesystem;

namespace {

struct Placement {
  fs::path target, staged, backup;
  bool hasStaged = false, hasBackup = false, placed = false;
};

void Remove(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Every placed file taken back, last first; what was staged removed.
void TakeBack(std::vector<Placement>& ps) {
  for (auto it = ps.rbegin(); it != ps.rend(); ++it) {
    if (it->placed) {
      if (it->hasBackup) {
        ::rename(it->backup.c_str(), it->target.c_str());
        it->hasBackup = false;
      } else {
        Remove(it->target);
      }
    }
    if (it->hasBackup) Remove(it->backup);
    if (it->hasStaged) Remove(it->staged);
  }
}

}  // namespace

bool WriteFilesTogether(const std::vector<FileToWrite>& files, fs::path* failed) {
  static std::atomic<unsigned> counter{0};
  const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
  std::vector<Placement> ps;
  ps.reserve(files.size());
  auto fail = [&](const fs::path& p) {
    TakeBack(ps);
    if (failed) *failed = p;
    return false;
  };
  for (const FileToWrite& f : files) {
    Placement p;
    p.target = ResolveNoCase(f.path);
    std::error_code ec;
    if (fs::is_symlink(p.target, ec)) {
      const fs::path named = fs::weakly_canonical(p.target, ec);  // the file a link names takes the content
      if (!ec) p.target = named;
    }
    const std::string name = p.target.filename().string();
    p.staged = p.target.parent_path() / ("." + name + ".new" + tag);
    p.backup = p.target.parent_path() / ("." + name + ".old" + tag);
    ps.push_back(p);
    Placement& staged = ps.back();
    if (!WriteFileAtomic(staged.staged, f.bytes)) return fail(f.path);
    staged.hasStaged = true;
  }
  for (std::size_t i = 0; i < ps.size(); ++i) {
    Placement& p = ps[i];
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p.target, ec);
    if (fs::exists(st)) {
      if (!fs::is_regular_file(st) || ::link(p.target.c_str(), p.backup.c_str()) != 0) return fail(files[i].path);
      p.hasBackup = true;
    }
    if (::rename(p.staged.c_str(), p.target.c_str()) != 0) return fail(files[i].path);
    p.placed = true;
    p.hasStaged = false;
  }
  std::vector<fs::path> folders;
  for (Placement& p : ps) {
    if (p.hasBackup) Remove(p.backup);
    const fs::path dir = p.target.parent_path().empty() ? fs::path(".") : p.target.parent_path();
    if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
  }
  bool durable = true;
  for (const fs::path& dir : folders) durable = SyncFolder(dir) && durable;
  if (!durable && failed) *failed = files.front().path;
  return durable;
}

}  // namespace kqb
