// Saves of several files: whole or not at all, completed by the next start once committed; temporary names that
// fit the file-name limit; leftovers of killed saves removed at start.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_transaction.h"
#include "platform/fileio.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

// The number of a process that has ended.
std::string DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return std::to_string(child);
}

class FileTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kqb_tx_XXXXXX";
    dir_ = fs::canonical(mkdtemp(tmpl));
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  std::string Get(const fs::path& p) { return ReadFileBytes(p).value_or("<missing>"); }
  std::vector<std::string> Names(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(FileTransactionTest, CommitPutsEveryFileInPlaceAndLeavesNothingElse) {
  fs::create_directories(dir_ / "sub");
  Put(dir_ / "KQB7100.ini", "old ini");
  Put(dir_ / "sub" / "Sensitive.txt", "old sens");
  ::chmod((dir_ / "KQB7100.ini").c_str(), 0600);
  {
    FileTransaction tx(dir_);
    ASSERT_TRUE(tx.Stage(dir_ / "kqb7100.INI", "new ini"));  // an existing name of other case is the same file
    ASSERT_TRUE(tx.Stage(dir_ / "sub" / "Sensitive.txt", "first"));
    ASSERT_TRUE(tx.Stage(dir_ / "sub" / "Sensitive.txt", "new sens"));  // the later stage of a file counts
    ASSERT_TRUE(tx.Stage(dir_ / "sdfenxuan.csv", "new csv"));
    // Staged is not saved.
    EXPECT_EQ(Get(dir_ / "KQB7100.ini"), "old ini");
    EXPECT_EQ(Get(dir_ / "sub" / "Sensitive.txt"), "old sens");
    ASSERT_TRUE(tx.Commit());
  }
  EXPECT_EQ(Get(dir_ / "KQB7100.ini"), "new ini");
  EXPECT_EQ(Get(dir_ / "sub" / "Sensitive.txt"), "new sens");
  EXPECT_EQ(Get(dir_ / "sdfenxuan.csv"), "new csv");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "KQB7100.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"KQB7100.ini", "sdfenxuan.csv", "sub"}));
  EXPECT_EQ(Names(dir_ / "sub"), (std::vector<std::string>{"Sensitive.txt"}));
}

TEST_F(FileTransactionTest, AnAbandonedOrFailedSaveChangesNothing) {
  Put(dir_ / "a.ini", "old a");
  {
    FileTransaction tx(dir_);
    ASSERT_TRUE(tx.Stage(dir_ / "a.ini", "new a"));
    ASSERT_TRUE(tx.Stage(dir_ / "b.csv", "new b"));
  }  // never committed
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a.ini"}));
  EXPECT_EQ(Get(dir_ / "a.ini"), "old a");

  // A target that is not a file (here a folder in its place) fails at its stage: the caller gives up and nothing
  // changes.
  fs::create_directories(dir_ / "c.txt");
  {
    FileTransaction tx(dir_);
    ASSERT_TRUE(tx.Stage(dir_ / "a.ini", "new a"));
    EXPECT_FALSE(tx.Stage(dir_ / "c.txt", "new c"));
    EXPECT_EQ(tx.FailedPath(), dir_ / "c.txt");
  }
  EXPECT_EQ(Get(dir_ / "a.ini"), "old a");
  EXPECT_TRUE(fs::is_directory(dir_ / "c.txt"));

  // The journal cannot be written (its folder is gone): nothing is placed, the staged files go.
  {
    FileTransaction tx(dir_ / "gone");
    ASSERT_TRUE(tx.Stage(dir_ / "a.ini", "new a"));
    EXPECT_FALSE(tx.Commit());
    EXPECT_EQ(tx.FailedPath().parent_path(), dir_ / "gone");
  }
  EXPECT_EQ(Get(dir_ / "a.ini"), "old a");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a.ini", "c.txt"}));
}

// What a save killed at each of its steps leaves, and what the next start makes of it.
TEST_F(FileTransactionTest, TheNextStartCompletesACommittedSaveAndDropsAnUnfinishedOne) {
  Put(dir_ / "a.ini", "old a");
  Put(dir_ / "b.csv", "old b");
  fs::create_directories(dir_ / "testtype" / "lot");
  fs::create_directories(dir_ / "testtype" / "lot2");

  // Killed while staging: only temporaries (a file, a folder of a new test type, a journal's own temporary).
  const fs::path staged = StageFile(dir_ / "a.ini", "new a");
  ASSERT_FALSE(staged.empty());
  const fs::path typeTemp = TemporaryNameFor(dir_ / "testtype" / "lot3");
  fs::create_directories(typeTemp);
  Put(typeTemp / "KQB7100.ini", "x");
  const fs::path inType = StageFile(dir_ / "testtype" / "lot" / "KQB7100.ini", "y");
  Put(dir_ / (".kqb-save-" + DeadPid() + "_0.journal.tmp" + DeadPid() + "_7"), "partial journal");
  InterruptedSaves r = CompleteInterruptedSaves(dir_, {dir_ / "testtype", dir_ / "testtype" / "lot"});
  EXPECT_TRUE(r.completed.empty());
  EXPECT_EQ(r.removed.size(), 4u);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a.ini", "b.csv", "testtype"}));
  EXPECT_EQ(Names(dir_ / "testtype"), (std::vector<std::string>{"lot", "lot2"}));
  EXPECT_TRUE(Names(dir_ / "testtype" / "lot").empty());
  EXPECT_EQ(Get(dir_ / "a.ini"), "old a");

  // Killed after the journal, with one of two renames done: the start completes the other.
  {
    FileTransaction tx(dir_);
    ASSERT_TRUE(tx.Stage(dir_ / "a.ini", "new a"));
    ASSERT_TRUE(tx.Stage(dir_ / "b.csv", "new b"));
    ASSERT_TRUE(tx.Commit());
  }
  // Rebuild the state between the two renames by hand: journal present, a placed, b still staged.
  Put(dir_ / "a.ini", "old a");
  Put(dir_ / "b.csv", "old b");
  const fs::path tb = StageFile(dir_ / "b.csv", "new b");
  Put(dir_ / "a.ini", "new a");
  std::string journal = "KQB multi-file save 1\n";
  auto put = [&journal](const std::string& s) { journal += std::to_string(s.size()) + ":" + s + "\n"; };
  put(TemporaryNameFor(dir_ / "a.ini").filename().string());  // already renamed: no longer there
  put("a.ini");
  put(tb.filename().string());
  put("b.csv");
  Put(dir_ / (".kqb-save-" + DeadPid() + "_3.journal"), journal);
  r = CompleteInterruptedSaves(dir_);
  ASSERT_EQ(r.completed.size(), 1u);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(Get(dir_ / "a.ini"), "new a");
  EXPECT_EQ(Get(dir_ / "b.csv"), "new b");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a.ini", "b.csv", "testtype"}));

  // A journal that is damaged or names anything but a staged temporary beside its target renames nothing.
  Put(dir_ / "victim", "kept");
  std::string evil = "KQB multi-file save 1\n";
  std::swap(journal, evil);
  put("victim");
  put("b.csv");
  std::swap(journal, evil);
  const std::string dead = DeadPid();
  Put(dir_ / (".kqb-save-" + dead + "_0.journal"), evil);
  Put(dir_ / (".kqb-save-" + dead + "_1.journal"), "KQB multi-file save 1\n5:a.ini");
  r = CompleteInterruptedSaves(dir_);
  EXPECT_EQ(r.failed.size(), 2u);
  EXPECT_EQ(Get(dir_ / "victim"), "kept");
  EXPECT_EQ(Get(dir_ / "b.csv"), "new b");

  // Temporaries of a process that is still running are its own business.
  const fs::path live = dir_ / (".x.tmp" + std::to_string(::getppid()) + "_0");
  Put(live, "in use");
  r = CompleteInterruptedSaves(dir_);
  EXPECT_TRUE(fs::exists(live));
}

TEST(TemporaryNames, FitTheNameLimitAndAreRecognised) {
  const std::string longAscii(250, 'a');
  std::string longChinese;
  while (longChinese.size() < 244) longChinese += "分";  // 3 bytes each: 246
  for (const std::string& name : {std::string("KQB7100.ini"), longAscii, longChinese, std::string(255, 'b')}) {
    const fs::path t = TemporaryNameFor(fs::path("/x") / name);
    const std::string n = t.filename().string();
    EXPECT_LE(n.size(), 255u) << name.size();
    EXPECT_EQ(t.parent_path(), fs::path("/x"));
    long pid = 0;
    EXPECT_TRUE(IsTemporaryName(n, &pid)) << n;
    EXPECT_EQ(pid, static_cast<long>(::getpid()));
    // Whole characters only: the shortened name is still valid UTF-8 up to the suffix.
    const size_t mark = n.rfind(".tmp");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(n.substr(1, mark - 1), name.substr(0, mark - 1));
    if (name == longChinese) {
      EXPECT_EQ((mark - 1) % 3, 0u);
    }
  }
  for (const char* other : {"KQB7100.ini", ".KQB7100.ini", ".a.tmp", ".a.tmp12", ".a.tmp_3", ".a.tmpx_3", "a.tmp1_2",
                            ".tmp1_2", ".kqb-save-1_0.journal"})
    EXPECT_FALSE(IsTemporaryName(other)) << other;
  EXPECT_TRUE(IsTemporaryName(".station.set.tmp4411_0"));
  EXPECT_TRUE(IsTemporaryName(".KQB7100.ini.tmp12_345"));
}

TEST_F(FileTransactionTest, ALegalLongNameSaves) {
  std::string name(240, 'z');
  name += ".zst";  // 244 bytes
  ASSERT_TRUE(WriteFileAtomic(dir_ / name, "bytes"));
  EXPECT_EQ(Get(dir_ / name), "bytes");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{name});
}

}  // namespace
}  // namespace kqb
