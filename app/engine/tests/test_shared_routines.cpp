#include "app/engine/shared_routines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kqb {
namespace {

namespace fs = std::filesystem;

TEST(HexPairsToBytes, Table) {
  const struct {
    const char* in;
    const char* want;  // output after the call; "old" when unchanged
  } cases[] = {
      {"0d0a", "\r\n"}, {"414243", "ABC"}, {"4a4B", "JK"},   {"", ""},
      {"0g", "old"},    {"0d0", "old"},    {"0d 0a", "old"}, {"+1", "old"},
  };
  for (const auto& c : cases) {
    std::string out = "old";
    HexPairsToBytes(c.in, out);
    EXPECT_EQ(out, c.want) << '"' << c.in << '"';
  }
  std::string out;
  HexPairsToBytes("00ff", out);
  EXPECT_EQ(out, std::string("\x00\xff", 2));
}

TEST(SplitField, Table) {
  const struct {
    const char* text;
    char delim;
    int n;
    const char* want;
  } cases[] = {
      {"a,,b", ',', 1, "a"},     {"a,,b", ',', 2, ""},
      {"a,,b", ',', 3, "b"},     {"a,,b", ',', 4, ""},
      {"a,b,", ',', 2, "b"},     {"a,b,", ',', 3, ""},
      {"a,b", ',', 0, ""},       {"a,b", ',', -3, ""},
      {"a,b", ',', 9, ""},       {"a\nb,c", ',', 2, "b"},
      {"a\r\nb,c", ',', 3, "c"}, {"a\r\rb", ',', 2, ""},
      {"", ',', 1, ""},          {",", ',', 1, ""},
      {"x y;z", ';', 2, "z"},    {"ANSI_F2700,0.4578,0.4101,40,-20,30", ',', 6, "30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitField(c.text, c.delim, c.n), c.want) << '"' << c.text << "\" n=" << c.n;
  }
}

TEST(ListSubFolders, AppendsSortedSubFoldersOnly) {
  const fs::path dir = fs::temp_directory_path() / ("kqb_subfolders_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  for (const char* d : {"beta", "Alpha", "gamma", ".hidden", "白光"}) fs::create_directories(dir / d);
  std::ofstream(dir / "file.txt") << "x";
  fs::create_directory_symlink(dir / "gamma", dir / "delta");

  std::vector<std::string> list{"kept"};
  ListSubFolders(dir.string() + "/", list);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "Alpha", "beta", "gamma", "白光"}));

  std::vector<std::string> none;
  ListSubFolders(dir / "missing", none);
  EXPECT_TRUE(none.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kqb
