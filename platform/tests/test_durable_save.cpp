// The whole-file save: durable (file flushed before the rename, folder after it), symbolic links kept, the old
// file's permissions kept. fsync and rename are interposed here to see the order of the steps.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fileio.h"

namespace {

std::atomic<bool> g_recording{false};
std::mutex g_stepsMu;
std::vector<std::string> g_steps;

std::string PathOfFd(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("?");
}

void Record(std::string step) {
  if (!g_recording.load()) return;
  std::lock_guard lk(g_stepsMu);
  g_steps.push_back(std::move(step));
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
  Record("fsync " + PathOfFd(fd));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "rename"));
  Record(std::string("rename ") + std::filesystem::path(from).filename().string() + " " + to);
  return real(from, to);
}

namespace kqb {
namespace {

namespace fs = std::filesystem;

class DurableSave : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kqb_save_XXXXXX";
    dir_ = fs::canonical(mkdtemp(tmpl));
  }
  void TearDown() override {
    g_recording = false;
    fs::remove_all(dir_);
  }
  void Put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  std::string Get(const fs::path& p) { return ReadFileBytes(p).value_or("<missing>"); }
  std::vector<std::string> Steps() {
    std::lock_guard lk(g_stepsMu);
    return g_steps;
  }
  fs::path dir_;
};

TEST_F(DurableSave, FileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  Put(dir_ / "KQB7100.ini", "old");
  {
    std::lock_guard lk(g_stepsMu);
    g_steps.clear();
  }
  g_recording = true;
  ASSERT_TRUE(WriteFileAtomic(dir_ / "KQB7100.ini", "[Dian]\r\nzhu=20\r\n"));
  g_recording = false;
  const auto steps = Steps();
  ASSERT_EQ(steps.size(), 3u) << ::testing::PrintToString(steps);
  // The temporary file lies beside the target, is synced under its own name, then renamed over the target.
  EXPECT_EQ(steps[0].rfind("fsync " + (dir_ / ".KQB7100.ini.tmp").string(), 0), 0u) << steps[0];
  EXPECT_EQ(steps[1].rfind("rename .KQB7100.ini.tmp", 0), 0u) << steps[1];
  EXPECT_EQ(steps[1].substr(steps[1].size() - (dir_ / "KQB7100.ini").string().size()), (dir_ / "KQB7100.ini").string());
  EXPECT_EQ(steps[2], "fsync " + dir_.string());
  EXPECT_EQ(Get(dir_ / "KQB7100.ini"), "[Dian]\r\nzhu=20\r\n");
}

TEST_F(DurableSave, SymbolicLinksStayLinksAndTheirTargetTakesTheContent) {
  // An absolute link, a relative link into another folder, and a chain of two.
  fs::create_directories(dir_ / "central" / "conf");
  fs::create_directories(dir_ / "station");
  Put(dir_ / "central" / "conf" / "KQB7100.ini", "old");
  fs::create_symlink(dir_ / "central" / "conf" / "KQB7100.ini", dir_ / "station" / "abs.ini");
  fs::create_symlink("../central/conf/KQB7100.ini", dir_ / "station" / "rel.ini");
  fs::create_symlink("rel.ini", dir_ / "station" / "chain.ini");
  struct Case {
    const char* link;
    const char* content;
  } cases[] = {{"abs.ini", "one"}, {"rel.ini", "two"}, {"chain.ini", "three"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_TRUE(WriteFileAtomic(dir_ / "station" / c.link, c.content));
    EXPECT_TRUE(fs::is_symlink(dir_ / "station" / c.link));
    EXPECT_EQ(Get(dir_ / "central" / "conf" / "KQB7100.ini"), c.content);
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "station" / "rel.ini"));
  // No temporary file is left in either folder.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "central" / "conf")) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
  // A dangling link gets the file it names; a loop of links is refused and left alone.
  fs::create_symlink("made.ini", dir_ / "station" / "dangling.ini");
  ASSERT_TRUE(WriteFileAtomic(dir_ / "station" / "dangling.ini", "new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "station" / "dangling.ini"));
  EXPECT_EQ(Get(dir_ / "station" / "made.ini"), "new");
  fs::create_symlink("loop2.ini", dir_ / "station" / "loop1.ini");
  fs::create_symlink("loop1.ini", dir_ / "station" / "loop2.ini");
  EXPECT_FALSE(WriteFileAtomic(dir_ / "station" / "loop1.ini", "x"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "station" / "loop1.ini"));
}

TEST_F(DurableSave, TheNewFileKeepsThePermissionsOfTheOldOne) {
  Put(dir_ / "private.ini", "old");
  ::chmod((dir_ / "private.ini").c_str(), 0600);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "private.ini", "new"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "private.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Get(dir_ / "private.ini"), "new");
}

}  // namespace
}  // namespace kqb
