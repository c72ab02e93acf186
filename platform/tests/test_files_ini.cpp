#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb {
namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kqb_platform_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  std::string Get(const std::string& name) { return ReadFileBytes(dir_ / name).value_or("<missing>"); }
  fs::path dir_;
};

using Paths = TempDir;

TEST_F(Paths, JoinsBackslashSuffixes) {
  EXPECT_EQ(JoinWinPath("/a", "\\log\\system.log"), fs::path("/a/log/system.log"));
  EXPECT_EQ(JoinWinPath("/a", "Calibration\\Cal_standard.vlt"), fs::path("/a/Calibration/Cal_standard.vlt"));
}

TEST_F(Paths, FindsExistingNamesWithoutRegardToCase) {
  Put("Scalib_CIE.txt", "1\r\n");
  fs::create_directories(dir_ / "TestType" / "A");
  Put("TestType/A/KQB7100.ini", "x");
  EXPECT_EQ(ResolveNoCase(dir_ / "scalib_CIE.txt"), dir_ / "Scalib_CIE.txt");
  EXPECT_EQ(ResolveNoCase(dir_ / "testtype" / "a" / "kqb7100.INI"), dir_ / "TestType" / "A" / "KQB7100.ini");
  EXPECT_EQ(ResolveNoCase(dir_ / "new.txt"), dir_ / "new.txt");
}

TEST_F(Paths, DriveCFollowsTheEnvironment) {
  setenv("KQB_DRIVE_C", dir_.c_str(), 1);
  EXPECT_EQ(DriveCPath("kqb7050.txt"), dir_ / "kqb7050.txt");
  unsetenv("KQB_DRIVE_C");
}

TEST_F(Paths, AtomicWriteReplacesOtherCaseAndLeavesNoTemporary) {
  Put("Scalib_CIE.txt", "old");
  ASSERT_TRUE(WriteFileAtomic(dir_ / "scalib_CIE.txt", "new"));
  EXPECT_EQ(Get("Scalib_CIE.txt"), "new");
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) (void)e, ++files;
  EXPECT_EQ(files, 1);
  EXPECT_FALSE(WriteFileAtomic(dir_ / "missing-folder" / "x.txt", "y"));
}

using Ini = TempDir;

// A settings file that exists but cannot be read (left by another user with other rights) is never replaced by
// the few keys written here. As root every file is readable, so the check runs in a child as user "nobody".
TEST_F(Ini, AFileThatCannotBeReadIsNeverWritten) {
  const std::string before = "[Dian]\r\nzhu=20\r\nfu=20\r\n[Other]\r\nLanguage=Chinese\r\n";
  Put("KQB7100.ini", before);
  const fs::path file = dir_ / "KQB7100.ini";
  fs::permissions(file, fs::perms::owner_write);
  auto attempt = [&] {
    IniFile ini(file);
    if (ini.ValueExists("Dian", "zhu")) return 2;  // the file was readable after all
    ini.WriteInteger("Dian", "AVG", 3);
    return ini.LastWriteOk() ? 1 : 0;
  };
  int result = -1;
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
      ::_exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    result = WEXITSTATUS(status);
  } else {
    result = attempt();
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  if (result == 3) GTEST_SKIP() << "this machine does not let the test run as another user";
  EXPECT_EQ(result, 0) << "1: written over, 2: readable";
  EXPECT_EQ(Get("KQB7100.ini"), before);
}

TEST_F(Ini, MissingFileSectionKeyOrBadValueGivesTheDefault) {
  IniFile ini(dir_ / "none.ini");
  EXPECT_EQ(ini.ReadInteger("Dian", "jifen_max", 8000), 8000);
  Put("a.ini", "[Dian]\r\nnum=abc\r\nf=1,5\r\nh=300.5\r\nempty=\r\n");
  IniFile a(dir_ / "a.ini");
  EXPECT_EQ(a.ReadInteger("Dian", "num", 20), 20);
  EXPECT_EQ(a.ReadFloat("Dian", "f", 2.0), 2.0);
  EXPECT_EQ(a.ReadInteger("Dian", "h", 7), 7);
  EXPECT_EQ(a.ReadString("Dian", "empty", "d"), "");
  EXPECT_EQ(a.ReadInteger("Dian", "empty", 4), 4);
  EXPECT_EQ(a.ReadInteger("Other", "x", 5), 5);
}

TEST_F(Ini, NamesMatchWithoutCaseAndTheFirstOccurrenceWins) {
  Put("a.ini", "[Dian]\nVfbin=1\nvfbin=2\n[dian]\nvfbin=3\n");  // LF only is read too
  IniFile ini(dir_ / "a.ini");
  EXPECT_EQ(ini.ReadInteger("DIAN", "vfbin", 0), 1);
  EXPECT_EQ(ini.ReadSection("dian").size(), 1u);
}

TEST_F(Ini, ChineseSectionsAreGbkOnDisk) {
  Put("a.ini", Utf8ToGbk("[主]\r\nD1=3\r\n[副]\r\nD1=4\r\n"));
  IniFile ini(dir_ / "a.ini");
  EXPECT_EQ(ini.ReadInteger("主", "d1", 0), 3);
  EXPECT_EQ(ini.ReadInteger("副", "D1", 0), 4);
  ini.WriteString("副", "name", "测试");
  EXPECT_EQ(Get("a.ini"), Utf8ToGbk("[主]\r\nD1=3\r\n[副]\r\nD1=4\r\nname=测试\r\n"));
}

TEST_F(Ini, WritesKeepUnknownLinesAndOrder) {
  Put("a.ini", "; comment\r\n[A]\r\nk1=1\r\n\r\n; tail of A\r\n[B]\r\nz=9\r\n");
  IniFile ini(dir_ / "a.ini");
  ini.WriteInteger("a", "K1", 5);      // existing key keeps its spelling
  ini.WriteString("A", "k2", "x");     // new key after the last key of its section
  ini.WriteFloat("C", "f", 100000.0);  // new section at the end
  EXPECT_EQ(Get("a.ini"), "; comment\r\n[A]\r\nk1=5\r\nk2=x\r\n\r\n; tail of A\r\n[B]\r\nz=9\r\n[C]\r\nf=100000\r\n");
}

TEST_F(Ini, LinesNotWrittenKeepTheirBytesEvenWhenNotValidGbk) {
  // A hand-edited file with a stray byte: writing one key must not rewrite the others' bytes.
  const std::string before = "; note \xFF\x80 end\r\n[Dian]\r\nname=\xD6\xF7\xFF\r\nzhu=20\r\n";
  Put("a.ini", before);
  IniFile ini(dir_ / "a.ini");
  EXPECT_EQ(ini.ReadInteger("Dian", "zhu", 0), 20);
  ini.WriteInteger("Dian", "zhu", 30);
  EXPECT_EQ(Get("a.ini"), "; note \xFF\x80 end\r\n[Dian]\r\nname=\xD6\xF7\xFF\r\nzhu=30\r\n");
}

TEST_F(Ini, AByteOrderMarkIsNoPartOfTheFirstLineAndASaveKeepsIt) {
  Put("a.ini", "\xEF\xBB\xBF[Dian]\r\nzhu=20\r\n");
  IniFile ini(dir_ / "a.ini");
  EXPECT_EQ(ini.ReadInteger("Dian", "zhu", 0), 20);
  ini.WriteInteger("Dian", "fu", 2);
  EXPECT_EQ(Get("a.ini"), "\xEF\xBB\xBF[Dian]\r\nzhu=20\r\nfu=2\r\n");
  // Only the first mark is one: a second is the first line's own bytes, and the file prints back as it was.
  const std::string twice = "\xEF\xBB\xBF\xEF\xBB\xBF\r\n[Dian]\r\nzhu=20\r\n";
  Put("b.ini", twice);
  EXPECT_EQ(IniFile(dir_ / "b.ini").Serialize(), twice);
}

TEST_F(Ini, DeferredModeWritesOnlyOnUpdate) {
  IniFile ini(dir_ / "d.ini", IniFile::Mode::Deferred);
  ini.WriteBool("S", "on", true);
  EXPECT_EQ(Get("d.ini"), "<missing>");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(Get("d.ini"), "[S]\r\non=1\r\n");
  ini.EraseSection("s");
  ini.UpdateFile();
  EXPECT_EQ(Get("d.ini"), "");
}

// A whole section at once gives the bytes of erasing it and writing its keys one by one: a key given twice (in
// any case) keeps its first place and its last value, empty keys are left out, the other sections stay.
TEST_F(Ini, WriteSectionEqualsEraseAndSingleWrites) {
  const std::string before = "[A]\r\nx=1\r\n[SysPara]\r\nold=1\r\n; c\r\n[B]\r\ny=2\r\n";
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"k1", "v1"}, {" k2 ", "v2"}, {"K1", "v3"}, {"", "none"}, {"k3", ""}};
  for (const IniFile::Mode mode : {IniFile::Mode::Deferred, IniFile::Mode::WriteThrough}) {
    Put("one.ini", before);
    Put("many.ini", before);
    IniFile one(dir_ / "one.ini", mode), many(dir_ / "many.ini", mode);
    one.WriteSection("SysPara", pairs);
    many.EraseSection("SysPara");
    for (const auto& [k, v] : pairs) many.WriteString("SysPara", k, v);
    if (mode == IniFile::Mode::Deferred) {
      ASSERT_TRUE(one.UpdateFile());
      ASSERT_TRUE(many.UpdateFile());
    }
    EXPECT_EQ(Get("one.ini"), Get("many.ini"));
    EXPECT_EQ(Get("one.ini"), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n[SysPara]\r\nk1=v3\r\nk2=v2\r\nk3=\r\n");
  }
}

TEST_F(Ini, WriteThroughDoesNotLoseAnotherWritersKeys) {
  IniFile first(dir_ / "w.ini");
  IniFile second(dir_ / "w.ini");
  first.WriteInteger("S", "a", 1);
  second.WriteInteger("S", "b", 2);
  IniFile check(dir_ / "w.ini");
  EXPECT_EQ(check.ReadInteger("S", "a", 0), 1);
  EXPECT_EQ(check.ReadInteger("S", "b", 0), 2);
}

TEST_F(Ini, FailedWriteIsReportedAndKeepsNothingHalfWritten) {
  IniFile ini(dir_ / "no" / "such" / "x.ini");
  ini.WriteInteger("S", "a", 1);
  EXPECT_FALSE(ini.LastWriteOk());
}

TEST_F(Paths, CopyOverwritesAndSubFoldersComeSorted) {
  Put("src.ini", "a=1");
  Put("dst.ini", "old");
  ASSERT_TRUE(CopyFileOverwrite(dir_ / "src.ini", dir_ / "DST.ini"));
  EXPECT_EQ(Get("dst.ini"), "a=1");
  EXPECT_FALSE(CopyFileOverwrite(dir_ / "nope.ini", dir_ / "x.ini"));
  for (const char* d : {"b", "A", "c"}) fs::create_directories(dir_ / "tt" / d);
  Put("tt/file.txt", "");
  EXPECT_EQ(ListSubFolderNames(dir_ / "tt"), (std::vector<std::string>{"A", "b", "c"}));
}

TEST_F(Ini, AReaderBesideAWriterNeverSeesHalfAFile) {
  // The writer alternates between two complete files; every read must be one of them.
  std::string small = "[S]\r\nk=1\r\n";
  std::string big = "[S]\r\n" + std::string(200000, ';') + "\r\nk=2\r\n";
  ASSERT_TRUE(WriteFileAtomic(dir_ / "r.ini", small));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200 && !stop; ++i) WriteFileAtomic(dir_ / "r.ini", i % 2 ? small : big);
  });
  int bad = 0;
  for (int i = 0; i < 400; ++i) {
    auto got = ReadFileBytes(dir_ / "r.ini");
    if (got && *got != small && *got != big) ++bad;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace kqb
