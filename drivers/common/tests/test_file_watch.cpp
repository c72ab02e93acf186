// Files read at every call: a changed file is used by the very next call, an unchanged one is not parsed again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "drivers/common/driver_context.h"
#include "drivers/common/file_watch.h"
#include "drivers/common/tests/driver_fixture.h"

namespace kqb {
namespace {

using test::ReadAll;
using test::WriteAll;

// Past the clock tick a file was written in: only then is an unchanged file served without parsing.
void LetTheTickPass() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

struct CountingParse {
  int parses = 0;
  std::string operator()(const std::filesystem::path& p) {
    ++parses;
    const std::string text = ReadAll(p);
    if (text.empty()) throw DriverFileError("empty");
    return text;
  }
};

class ParsedFileTest : public ::testing::Test {
 protected:
  test::TempFolders folders;
  std::filesystem::path file = folders.dir() / "Scalib_CIE.txt";
  ParsedFile<std::string> cache;
  CountingParse parse;
  std::string Get() {
    return cache.Get(file, [this](const std::filesystem::path& p) { return parse(p); });
  }
};

TEST_F(ParsedFileTest, AnUnchangedFileIsParsedOnce) {
  WriteAll(file, "1.0\r\n");
  LetTheTickPass();
  EXPECT_EQ(Get(), "1.0\r\n");
  EXPECT_EQ(Get(), "1.0\r\n");
  EXPECT_EQ(Get(), "1.0\r\n");
  EXPECT_EQ(parse.parses, 1);
}

TEST_F(ParsedFileTest, AFileRewrittenInPlaceInTheSameTickIsReadAgain) {
  // Same size, written at once after the read: the times may not move, the content did.
  WriteAll(file, "1.0\r\n");
  EXPECT_EQ(Get(), "1.0\r\n");
  WriteAll(file, "2.0\r\n");
  EXPECT_EQ(Get(), "2.0\r\n");
  LetTheTickPass();
  EXPECT_EQ(Get(), "2.0\r\n");
  WriteAll(file, "3.0\r\n");
  EXPECT_EQ(Get(), "3.0\r\n");
}

TEST_F(ParsedFileTest, AFileReplacedByRenameIsNewEvenWithTheSameSizeAndTimes) {
  WriteAll(file, "1.0\r\n");
  LetTheTickPass();
  EXPECT_EQ(Get(), "1.0\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // A new file of the same size given the old one's times, renamed over it (as every save here does).
  const auto temp = folders.dir() / "Scalib_CIE.txt.tmp";
  WriteAll(temp, "9.0\r\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
  std::filesystem::rename(temp, file);
  EXPECT_EQ(Get(), "9.0\r\n");
  EXPECT_EQ(parse.parses, 2);
}

TEST_F(ParsedFileTest, AFailedParseKeepsNothingAndAMissingFileIsNeverServed) {
  WriteAll(file, "");
  EXPECT_THROW(Get(), DriverFileError);
  WriteAll(file, "4.0\r\n");
  EXPECT_EQ(Get(), "4.0\r\n");
  std::filesystem::remove(file);
  EXPECT_THROW(Get(), DriverFileError);  // no stale value for a file that is gone
}

TEST_F(ParsedFileTest, ANameOfAnotherCaseIsFoundAndKept) {
  WriteAll(folders.dir() / "scalib_cie.TXT", "5.0\r\n");
  LetTheTickPass();
  EXPECT_EQ(Get(), "5.0\r\n");
  EXPECT_EQ(Get(), "5.0\r\n");
  EXPECT_EQ(parse.parses, 1);
  WriteAll(folders.dir() / "scalib_cie.TXT", "6.0\r\n");
  EXPECT_EQ(Get(), "6.0\r\n");
}

// The library's device and settings files: the measurement right after a change uses the changed file.
TEST(DeviceFilesAtEveryCall, TheCallAfterAChangeUsesTheChangedFiles) {
  test::ContextFixture f(kLedtormix);
  f.ctx.ReadDeviceFiles(kLedtormix);
  EXPECT_DOUBLE_EQ(f.ctx.Responsivity.f[100], 1.0);
  EXPECT_DOUBLE_EQ(f.ctx.Sensitive.coeffs[0], 1100);
  WriteAll(f.folders.exe() / "Scalib_CIE.txt", test::FlatResponsivity(2.0));  // same size
  WriteAll(f.folders.exe() / "Sensitive.txt", test::SensitiveText(1200));
  f.ctx.ReadDeviceFiles(kLedtormix);
  EXPECT_DOUBLE_EQ(f.ctx.Responsivity.f[100], 2.0);
  EXPECT_DOUBLE_EQ(f.ctx.Sensitive.coeffs[0], 1200);

  WriteAll(f.folders.dir() / "ledtormix.ini", "[ledtormix]\r\nmtemp=3\r\n");
  f.ctx.LoadDriverIni();
  EXPECT_EQ(f.ctx.Settings.mtemp, 3);
  WriteAll(f.folders.dir() / "ledtormix.ini", "[ledtormix]\r\nmtemp=4\r\n");
  f.ctx.LoadDriverIni();
  EXPECT_EQ(f.ctx.Settings.mtemp, 4);
  // The library's own save replaces the file; the next read has what was saved.
  f.ctx.Settings.kmlm = 2.5f;
  ASSERT_TRUE(f.ctx.SaveDriverIni());
  f.ctx.Settings.kmlm = 1;
  f.ctx.LoadDriverIni();
  EXPECT_FLOAT_EQ(f.ctx.Settings.kmlm, 2.5f);
}

TEST(DeviceFilesAtEveryCall, ADamagedFileFailsEveryCallAndLeavesTheDataAsItWas) {
  test::ContextFixture f(kHalvexSerial);
  f.ctx.ReadDeviceFiles(kHalvexSerial);
  WriteAll(f.folders.exe() / "Scalib_CIE.txt", "1.0\r\nnot a number\r\n");
  EXPECT_THROW(f.ctx.ReadDeviceFiles(kHalvexSerial), DriverFileError);
  EXPECT_THROW(f.ctx.ReadDeviceFiles(kHalvexSerial), DriverFileError);
  EXPECT_DOUBLE_EQ(f.ctx.Responsivity.f[100], 1.0);
}

}  // namespace
}  // namespace kqb
