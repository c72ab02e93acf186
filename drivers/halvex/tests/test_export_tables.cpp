// Each driver library exports exactly its table: the names built so far are there, nothing else is; and every
// export keeps its calling convention.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include "drivers/curvix/curvix.h"
#include "drivers/halvex/halvex.h"
#include "drivers/ledquarnel/ledquarnel.h"
#include "drivers/ledtormix/ledtormix.h"
#include "tests/support/dynamic_symbols.h"

namespace {

// The calling conventions callers outside this build rely on: argument order and types and the result type of
// every export (ints 32-bit, doubles unless a float is named, records by address except the ReadLm* copies).
template <class Expected, class Actual>
constexpr bool Signature(Actual) {
  return std::is_same_v<Expected*, Actual>;
}
using kqb::QuarnelResultRecord;
using kqb::ResultRecord;
using I = int32_t;
static_assert(Signature<int(int, int, double*)>(&::curvix));
static_assert(Signature<I(I, double*, double, double, I, I)>(&::ColorTest));
static_assert(Signature<I(I, I)>(&::SetInteTime));
static_assert(Signature<I(I, I, I)>(&::GetBack));
static_assert(Signature<I(I, I, double*, double, double, I)>(&::usbColorTest));
static_assert(Signature<I(I)>(&::usbGetBack));
static_assert(Signature<I(I, I)>(&::usbSetInteTime));
static_assert(Signature<I(I, I, I, I)>(&::converion));
static_assert(Signature<I(I, I)>(&::usbconverion));
static_assert(Signature<I(I, float, I, I)>(&::MlmVerify));
static_assert(Signature<I(I, float, I, I)>(&::McdVerify));
static_assert(Signature<I(I, float, I, I)>(&::MwVerify));
static_assert(Signature<I(I, I, double*, double*, double*)>(&::kqbspset));
static_assert(Signature<I(I, I)>(&::ReadBack));
static_assert(Signature<double(double, ResultRecord)>(&::ReadLmW));
static_assert(Signature<double(I, I, double, ResultRecord)>(&::ReadLmS));
static_assert(Signature<I()>(&::InitBack));
static_assert(Signature<I(double*)>(&::GetWaveData));
static_assert(Signature<I(I, double*, double, double, I)>(&::tormixColorTest));
static_assert(Signature<I(I)>(&::tormixGetBack));
static_assert(Signature<I(I, I)>(&::tormixconverion));
static_assert(Signature<I(float, I)>(&::tormixMlmVerify));
static_assert(Signature<I(float, I)>(&::tormixMcdVerify));
static_assert(Signature<I(float, I)>(&::tormixMwVerify));
static_assert(Signature<I(I, double*, double*, double*)>(&::tormixkqbspset));
static_assert(Signature<double(double, ResultRecord)>(&::tormixReadLmW));
static_assert(Signature<double(I, I, double, ResultRecord)>(&::tormixReadLmS));
static_assert(Signature<I()>(&::tormixInitBack));
static_assert(Signature<I(double*)>(&::tormixGetWaveData));
static_assert(Signature<I()>(&::tormixopen));
static_assert(Signature<I()>(&::tormixClose));
static_assert(Signature<I(I, I, double*, double, double, I)>(&::quarnelColorTest));
static_assert(Signature<I(I, I)>(&::quarnelGetBack));
static_assert(Signature<I(I, I, I)>(&::quarnelconverion));
static_assert(Signature<I(I, float, I)>(&::quarnelMlmVerify));
static_assert(Signature<I(I, float, I)>(&::quarnelMcdVerify));
static_assert(Signature<I(I, float, I)>(&::quarnelMwVerify));
static_assert(Signature<I(I, I, double*, double*, double*)>(&::quarnelkqbspset));
static_assert(Signature<double(double, QuarnelResultRecord)>(&::quarnelReadLmW));
static_assert(Signature<double(I, I, double, QuarnelResultRecord)>(&::quarnelReadLmS));
static_assert(Signature<I()>(&::quarnelInitBack));
static_assert(Signature<I(double*)>(&::quarnelGetWaveData));
static_assert(Signature<I()>(&::quarnelopen));
static_assert(Signature<I()>(&::quarnelClose));
static_assert(Signature<I()>(&::OpenUsbDriver));
// The records: 734 doubles, ledquarnel's with its 2048-value frame behind them.
static_assert(sizeof(ResultRecord) == 5872 && sizeof(QuarnelResultRecord) == 22256);

std::string BinDir() {
  const char* b = std::getenv("KQB_TEST_BIN");
  return b ? b : "";
}

struct Table {
  const char* lib;
  std::set<std::string> all;  // the library's export table
};

const Table kTables[] = {
    {"libhalvex.so",
     {"ColorTest", "SetInteTime", "GetBack", "usbColorTest", "usbGetBack", "usbSetInteTime", "converion",
      "usbconverion", "MlmVerify", "McdVerify", "MwVerify", "kqbspset", "ReadBack", "ReadLmW", "ReadLmS", "InitBack",
      "GetWaveData"}},
    {"libledtormix.so",
     {"tormixColorTest", "tormixGetBack", "tormixconverion", "tormixMlmVerify", "tormixMcdVerify", "tormixMwVerify",
      "tormixkqbspset", "tormixReadLmW", "tormixReadLmS", "tormixInitBack", "tormixGetWaveData", "tormixopen",
      "tormixClose"}},
    {"libledquarnel.so",
     {"quarnelColorTest", "quarnelGetBack", "quarnelconverion", "quarnelMlmVerify", "quarnelMcdVerify",
      "quarnelMwVerify", "quarnelkqbspset", "quarnelReadLmW", "quarnelReadLmS", "quarnelInitBack", "quarnelGetWaveData",
      "quarnelopen", "quarnelClose", "OpenUsbDriver"}},
    {"libUSB.so", {"USB_OPEN", "USB_SET_INTE", "USB_SET_AVER", "USB_SET_BOXCAR", "USB_READ", "USB_CLOSE"}},
    {"libezusb.so", {"EZUSB_FindInterface", "EZUSB_Open", "EZUSB_IoControl", "EZUSB_Close"}},
    {"libCH375DLL.so",
     {"CH375SetDeviceNotify", "CH375OpenDevice", "CH375CloseDevice", "CH375SetTimeout", "CH375SetBufUpload",
      "CH375QueryBufUpload", "CH375WriteData", "CH375ReadData"}},
};

TEST(ExportTables, EachLibraryExportsExactlyItsTable) {
  ASSERT_FALSE(BinDir().empty()) << "KQB_TEST_BIN is not set";
  for (const auto& t : kTables) {
    EXPECT_EQ(kqb::testing::DynamicSymbols(BinDir() + "/" + t.lib), t.all) << t.lib;
  }
}

}  // namespace
