#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/halvex/halvex_driver.h"
#include "drivers/halvex/serial_protocol.h"
#include "drivers/halvex/tests/fake_peer.h"

namespace kqb::halvex {
namespace {

namespace fs = std::filesystem;
using testing::ScopedFakeClock;
using testing::ScriptedSpectrometer;

constexpr double kDark = 40000;

// Wavelength of pixel r in the device files below: 1100 - 0.4 r nm.
double Lambda(int r) { return 1100.0 - 0.4 * r; }

// A green LED (520 nm, 25 nm wide) seen by an inverted detector; signal proportional to the time held.
double GreenLed(int element, int heldTime) {
  if (element >= 12 && element <= 29) return kDark;
  const double nm = Lambda(element);
  const double s = 12000.0 * heldTime / 100.0 * std::exp(-4 * std::log(2.0) * std::pow((nm - 520) / 25, 2));
  return kDark - s;
}

void WriteLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

// The SX-A's "Sensitive.txt" calls and results, recorded by plain functions (the USB library has no object).
struct UsbScript {
  bool present = true;
  bool readOk = true;
  std::vector<std::string> calls;
  double level = 200;  // dark level of the SX-A counts
};
UsbScript* gUsb = nullptr;

uint8_t FakeOpen(int32_t d) {
  gUsb->calls.push_back("open " + std::to_string(d));
  return gUsb->present;
}
uint8_t FakeInte(uint16_t t) {
  gUsb->calls.push_back("inte " + std::to_string(t));
  return 1;
}
uint8_t FakeAver(int32_t n) {
  gUsb->calls.push_back("aver " + std::to_string(n));
  return 1;
}
uint8_t FakeBoxcar(int32_t w) {
  gUsb->calls.push_back("boxcar " + std::to_string(w));
  return 1;
}
uint8_t FakeRead(double* a, double* b) {
  gUsb->calls.push_back(b ? "read" : "read without second area");
  if (!gUsb->readOk) return 0;
  for (int r = 0; r < kPixelCount; ++r) {
    const double nm = Lambda(r);
    a[r] =
        gUsb->level + ((r >= 12 && r <= 29) ? 0 : 2500 * std::exp(-4 * std::log(2.0) * std::pow((nm - 460) / 20, 2)));
  }
  return 1;
}
bool FakeClose() {
  gUsb->calls.push_back("close");
  return true;
}

struct DriverFixture : ::testing::Test {
  DriverFixture() {
    dir = fs::temp_directory_path() / ("halvex_driver_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteLines(dir / "Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
    WriteLines(dir / "Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
    gUsb = &usb;
    auto p = std::make_unique<ScriptedSpectrometer>();
    peer = p.get();
    peer->signal = GreenLed;
    driver = std::make_unique<HalvexDriver>(std::move(p),
                                            UsbApi{FakeOpen, FakeInte, FakeAver, FakeBoxcar, FakeRead, FakeClose});
    driver->OnLoad();
    driver->ctx.DriverDir = dir;
    driver->ctx.ExeDir = dir;
  }
  ~DriverFixture() override {
    gUsb = nullptr;
    fs::remove_all(dir);
  }

  ScopedFakeClock fake;
  fs::path dir;
  UsbScript usb;
  ScriptedSpectrometer* peer;
  std::unique_ptr<HalvexDriver> driver;
  ResultRecord rec;
};

TEST_F(DriverFixture, MeasuresAtTheStoredTime) {
  ASSERT_EQ(driver->SetInteTime(3, 100), 0);
  EXPECT_TRUE(peer->writes.empty());  // SetInteTime sends nothing
  ASSERT_EQ(driver->ColorTest(3, rec, 0, 0, 2, 2), 0);
  EXPECT_EQ(peer->frames, 1);
  EXPECT_TRUE(peer->SetTimeWrites().empty());
  EXPECT_NEAR(rec[rr::kPeak], 520, 1);
  EXPECT_NEAR(rec[rr::kHalfWidth], 25, 2);
  EXPECT_EQ(rec[rr::kInteTime], 100);
  EXPECT_GT(rec[rr::kY], 0.6);  // a green LED
  EXPECT_FALSE(driver->link.IsOpen());
  EXPECT_EQ(peer->closes, static_cast<int>(peer->opens.size()));
}

TEST_F(DriverFixture, BringsTheSpectrometerToTheStoredTime) {
  peer->heldTime = 50;
  driver->SetInteTime(3, 100);
  ASSERT_EQ(driver->ColorTest(3, rec, 0, 0, 2, 2), 0);
  const auto sets = peer->SetTimeWrites();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].port, "COM3");
  EXPECT_EQ(sets[0].bytes, std::string("\x1E\x1B\x52\x30\x30\x36\x34\x31\x43\x05", 10));
  EXPECT_GE(fake.clock.slept, kSetTimeSettleMs);
  EXPECT_EQ(peer->frames, 2);
  EXPECT_EQ(rec[rr::kInteTime], 100);
  EXPECT_FALSE(driver->link.IsOpen());
}

TEST_F(DriverFixture, FailuresLeaveTheRecordAndThePortClosed) {
  rec[rr::kPeak] = -5;
  struct Case {
    const char* desc;
    std::function<void(HalvexDriver&, ScriptedSpectrometer&)> arrange;
    int frames;  // frames the spectrometer sent
    std::size_t opens;
  };
  const Case cases[] = {
      {"spectrometer sticks at another time",
       [](HalvexDriver& d, ScriptedSpectrometer& p) { p.heldTime = 50, p.stuckTime = true, d.SetInteTime(3, 100); }, 2,
       4},
      {"SetInteTime never called: the time -1 cannot be sent", [](HalvexDriver&, ScriptedSpectrometer&) {}, 2, 2},
      {"start command cannot be written: no second try",
       [](HalvexDriver& d, ScriptedSpectrometer& p) { p.failWrites = true, d.SetInteTime(3, 100); }, 0, 1},
      {"silent spectrometer: no second try",
       [](HalvexDriver& d, ScriptedSpectrometer& p) { p.silent = true, d.SetInteTime(3, 100); }, 0, 1},
      {"port cannot be opened",
       [](HalvexDriver& d, ScriptedSpectrometer& p) { p.openable.clear(), d.SetInteTime(3, 100); }, 0, 2},
      {"unknown frame mode: no frame can be read, and none is waited for",
       [](HalvexDriver& d, ScriptedSpectrometer&) { d.SetInteTime(3, 100); }, 1, 1},
  };
  for (const auto& c : cases) {
    auto p = std::make_unique<ScriptedSpectrometer>();
    ScriptedSpectrometer& peer2 = *p;
    peer2.signal = GreenLed;
    HalvexDriver d(std::move(p), UsbApi{FakeOpen, FakeInte, FakeAver, FakeBoxcar, FakeRead, FakeClose});
    d.OnLoad();
    d.ctx.DriverDir = d.ctx.ExeDir = dir;
    c.arrange(d, peer2);
    const int mode = std::string(c.desc).rfind("unknown", 0) == 0 ? 4 : 2;
    const long long slept = fake.clock.slept;
    EXPECT_EQ(d.ColorTest(3, rec, 0, 0, 2, mode), -1) << c.desc;
    if (mode == 4) {
      EXPECT_EQ(fake.clock.slept, slept) << c.desc;
    }
    EXPECT_EQ(peer2.frames, c.frames) << c.desc;
    EXPECT_EQ(peer2.opens.size(), c.opens) << c.desc;
    EXPECT_FALSE(peer2.Connected()) << c.desc;
    EXPECT_EQ(rec[rr::kPeak], -5) << c.desc;
  }
}

TEST_F(DriverFixture, OffsetsGoIntoPassOneOnlyAndRaComesFromPassTwo) {
  driver->SetInteTime(3, 100);
  ResultRecord plain, shifted;
  ASSERT_EQ(driver->ColorTest(3, plain, 0, 0, 2, 2), 0);
  WriteLines(dir / "halvex.ini", {"[halvex]", "xPara=0.002", "yPara=-0.001"});
  ASSERT_EQ(driver->ColorTest(3, shifted, 0.01, 0.02, 2, 2), 0);
  EXPECT_NEAR(shifted[rr::kX] - plain[rr::kX], 0.012, 1e-9);
  EXPECT_NEAR(shifted[rr::kY] - plain[rr::kY], 0.019, 1e-9);
  EXPECT_EQ(shifted[rr::kRa], plain[rr::kRa]);
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(shifted.R(i), plain.R(i)) << "R" << i;
}

TEST_F(DriverFixture, BackgroundTakenOnTheSameLightCancelsIt) {
  peer->heldTime = 50;  // GetBack brings the spectrometer to its time first
  ASSERT_EQ(driver->GetBack(3, 100, 2), 0);
  ASSERT_EQ(peer->SetTimeWrites().size(), 1u);
  EXPECT_EQ(driver->ctx.KeepBackground, 0);
  EXPECT_FALSE(driver->link.IsOpen());
  EXPECT_GT(driver->ctx.Background(1)[1450], 10000);
  ASSERT_EQ(driver->ColorTest(3, rec, 0, 0, 2, 2), 0);
  for (int i = 0; i < rr::kSpectrumCount; ++i) ASSERT_EQ(rec[rr::kSpectrum + i], 0) << 280 + i << " nm";
  // After InitBack nothing is subtracted again.
  driver->ctx.ClearBackgrounds();
  ASSERT_EQ(driver->ColorTest(3, rec, 0, 0, 2, 2), 0);
  EXPECT_GT(rec.SpectrumAt(520), 0);
}

TEST_F(DriverFixture, GetBackFailures) {
  peer->openable.clear();
  EXPECT_EQ(driver->GetBack(3, 100, 2), -1);
  EXPECT_EQ(driver->StoredTime, 100);  // the time is stored as SetInteTime stores it
  peer->openable = {"COM3"};
  peer->silent = true;
  EXPECT_EQ(driver->GetBack(3, 100, 2), -1);
  EXPECT_EQ(driver->ctx.KeepBackground, 0);
  EXPECT_FALSE(driver->link.IsOpen());
}

TEST_F(DriverFixture, DamagedDeviceFileRaisesWithThePortClosed) {
  WriteLines(dir / "Sensitive.txt", {"1100", "x", "0"});
  driver->SetInteTime(3, 100);
  EXPECT_THROW(driver->ColorTest(3, rec, 0, 0, 2, 2), DriverFileError);
  EXPECT_FALSE(driver->link.IsOpen());
}

TEST_F(DriverFixture, UsbMeasurementCallsTheLibraryInOrder) {
  rec.v.fill(9);
  ASSERT_EQ(driver->UsbColorTest(150, rec, 0, 0, 2), 0);
  const std::vector<std::string> expected{"open 1", "inte 150", "aver 1", "boxcar 3", "read", "close"};
  EXPECT_EQ(usb.calls, expected);
  EXPECT_NEAR(rec[rr::kPeak], 460, 1);
  EXPECT_EQ(rec[rr::kInteTime], 150);
  for (int i = rr::kFlux; i < rr::kCount; ++i) EXPECT_EQ(rec[i], 0) << i;  // no photometry, no R1..R15
  EXPECT_LT(rec[rr::kX], 0.2);                                             // a blue LED
}

TEST_F(DriverFixture, UsbFailures) {
  rec[rr::kPeak] = -5;
  usb.present = false;
  EXPECT_EQ(driver->UsbColorTest(100, rec, 0, 0, 2), -1);
  EXPECT_EQ(usb.calls, std::vector<std::string>{"open 1"});
  EXPECT_EQ(driver->UsbSetInteTime(1, 100), -1);
  driver->ctx.Background(1).fill(3);
  EXPECT_EQ(driver->UsbGetBack(100), 0);  // no device: nothing stored
  EXPECT_EQ(driver->ctx.Background(1)[100], 3);

  usb.present = true;
  usb.readOk = false;  // a spectrum that was not read is never measured or stored
  usb.calls.clear();
  EXPECT_EQ(driver->UsbColorTest(100, rec, 0, 0, 2), -2);
  EXPECT_EQ(usb.calls.back(), "close");
  EXPECT_EQ(driver->UsbGetBack(100), -2);
  EXPECT_EQ(driver->ctx.Background(1)[100], 3);
  EXPECT_EQ(rec[rr::kPeak], -5);

  usb.readOk = true;
  usb.calls.clear();
  WriteLines(dir / "Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", ""});  // line 8 empty
  EXPECT_EQ(driver->UsbColorTest(100, rec, 0, 0, 2), -2);
  EXPECT_THROW(driver->UsbGetBack(100), DriverFileError);
  EXPECT_TRUE(usb.calls.empty());
  EXPECT_EQ(driver->UsbColorTest(70000, rec, 0, 0, 2), -2);
}

TEST_F(DriverFixture, UsbBackgroundAndTime) {
  ASSERT_EQ(driver->UsbGetBack(80), 0);
  EXPECT_EQ(driver->ctx.Background(1)[20], 200);  // stored as read
  usb.calls.clear();
  ASSERT_EQ(driver->UsbSetInteTime(7, 80), 0);
  const std::vector<std::string> expected{"open 7", "inte 80", "aver 1", "close"};
  EXPECT_EQ(usb.calls, expected);
  EXPECT_GE(fake.clock.slept, 300);
}

}  // namespace
}  // namespace kqb::halvex
