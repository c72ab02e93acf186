// Each driver library exports exactly its table: the names built so far are there, nothing else is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string BinDir() {
  const char* b = std::getenv("KQB_TEST_BIN");
  return b ? b : "";
}

// Defined dynamic symbols of a shared library, read with nm.
std::set<std::string> DynamicSymbols(const std::string& lib) {
  std::set<std::string> out;
  const std::string cmd = "nm -D --defined-only '" + lib + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string addr, type, name;
    if (in >> addr >> type >> name) out.insert(name.substr(0, name.find('@')));
  }
  const int rc = ::pclose(p);
  EXPECT_EQ(rc, 0) << cmd;
  return out;
}

struct Table {
  const char* lib;
  std::set<std::string> all;      // the library's export table
  std::set<std::string> pending;  // names of the table that later changes add (calibration, CH375, EZ-USB)
};

const Table kTables[] = {
    {"libhalvex.so",
     {"ColorTest", "SetInteTime", "GetBack", "usbColorTest", "usbGetBack", "usbSetInteTime", "converion",
      "usbconverion", "MlmVerify", "McdVerify", "MwVerify", "kqbspset", "ReadBack", "ReadLmW", "ReadLmS",
      "InitBack", "GetWaveData"},
     {}},
    {"libledtormix.so",
     {"tormixColorTest", "tormixGetBack", "tormixconverion", "tormixMlmVerify", "tormixMcdVerify",
      "tormixMwVerify", "tormixkqbspset", "tormixReadLmW", "tormixReadLmS", "tormixInitBack",
      "tormixGetWaveData", "tormixopen", "tormixClose"},
     {}},
    {"libledquarnel.so",
     {"quarnelColorTest", "quarnelGetBack", "quarnelconverion", "quarnelMlmVerify", "quarnelMcdVerify",
      "quarnelMwVerify", "quarnelkqbspset", "quarnelReadLmW", "quarnelReadLmS", "quarnelInitBack",
      "quarnelGetWaveData", "quarnelopen", "quarnelClose", "OpenUsbDriver"},
     {}},
    {"libUSB.so", {"USB_OPEN", "USB_SET_INTE", "USB_SET_AVER", "USB_SET_BOXCAR", "USB_READ", "USB_CLOSE"}, {}},
    {"libezusb.so", {"EZUSB_FindInterface", "EZUSB_Open", "EZUSB_IoControl", "EZUSB_Close"}, {}},
    {"libCH375DLL.so",
     {"CH375SetDeviceNotify", "CH375OpenDevice", "CH375CloseDevice", "CH375SetTimeout", "CH375SetBufUpload",
      "CH375QueryBufUpload", "CH375WriteData", "CH375ReadData"},
     {}},
};

TEST(ExportTables, EachLibraryExportsExactlyItsTable) {
  ASSERT_FALSE(BinDir().empty()) << "KQB_TEST_BIN is not set";
  for (const auto& t : kTables) {
    std::set<std::string> expected;
    for (const auto& n : t.all)
      if (!t.pending.count(n)) expected.insert(n);
    const auto got = DynamicSymbols(BinDir() + "/" + t.lib);
    EXPECT_EQ(got, expected) << t.lib;
    for (const auto& n : t.pending) EXPECT_EQ(t.all.count(n), 1u) << t.lib << ": " << n << " is not in the table";
  }
}

}  // namespace
