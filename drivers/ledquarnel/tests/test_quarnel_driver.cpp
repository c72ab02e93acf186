// The EZ-USB transport and the measurement operations against scripted device calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/ledquarnel/quarnel_driver.h"
#include "outside/ezusb/ezusb.h"

namespace kqb::quarnel {
namespace {

namespace fs = std::filesystem;

constexpr double kDark = 1000;

double Lambda(int r) { return 1100.0 - 0.4 * r; }

// One transfer as the device saw it.
struct Transfer {
  uint8_t endpoint;
  Bytes block;  // the request's input block
  Bytes data;   // OUT: the data sent; IN: empty
  uint32_t outLength;
};

// The device side of the device calls: a green LED (520 nm, 25 nm wide) above the dark level, signal
// proportional to the time; the pixel words 12 to 29 hold a value that only the dark words may replace.
struct Device {
  int findResult = EZUSB_FOUND;
  int openFailures = 0;       // opens that fail before one succeeds (-1: all)
  std::string legacyPresent;  // the one legacy name that opens ("" none)
  int failTransfer = 0;       // the n-th transfer of an acquisition (1 to 3) fails
  uint32_t shortBy = 0;       // the read returns this many bytes fewer
  double level = 1;           // light level (0: dark)
  std::vector<std::string> opens;
  std::vector<int32_t> closes;
  std::vector<Transfer> transfers;
  int heldTime = 0;
  int32_t nextHandle = 40;

  Bytes MakeBlock() const {
    Bytes b(kBlockBytes, 0);
    auto put = [&](int w, double v) {
      const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
      b[static_cast<std::size_t>(2 * w)] = static_cast<uint8_t>(u & 0xFF);
      b[static_cast<std::size_t>(2 * w + 1)] = static_cast<uint8_t>(u >> 8);
    };
    for (int r = 0; r < kPixelCount; ++r) {
      const double s =
          12000.0 * level * heldTime / 100.0 * std::exp(-4 * std::log(2.0) * std::pow((Lambda(r) - 520) / 25, 2));
      put(r, (r >= 12 && r <= 29) ? 9000 : kDark + s);
    }
    for (int d = 0; d < kDarkWords; ++d) put(kPixelCount + d, kDark);
    return b;
  }
};
Device* gDev = nullptr;

int32_t FakeFind(const char* guid, int32_t index, char* path, int32_t size) {
  EXPECT_STREQ(guid, kCyUsbGuid);
  EXPECT_EQ(index, 0);
  if (gDev->findResult != EZUSB_FOUND) return gDev->findResult;
  std::snprintf(path, static_cast<std::size_t>(size), "%s", "\\\\?\\usb#quarnel#1");
  return EZUSB_FOUND;
}
int32_t FakeOpen(const char* path) {
  gDev->opens.emplace_back(path);
  if (std::string(path).rfind("\\\\.\\EZUSB-", 0) == 0)
    return path == gDev->legacyPresent ? gDev->nextHandle++ : EZUSB_INVALID_HANDLE;
  if (gDev->openFailures < 0) return EZUSB_INVALID_HANDLE;
  if (gDev->openFailures > 0) {
    --gDev->openFailures;
    return EZUSB_INVALID_HANDLE;
  }
  return gDev->nextHandle++;
}
int32_t FakeIoctl(int32_t, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen, uint32_t* done) {
  EXPECT_EQ(code, kBulkTransferCode);
  const auto* p = static_cast<const uint8_t*>(in);
  Transfer t{p[13], Bytes(p, p + inLen), {}, outLen};
  if (t.endpoint == kEndpointOut) t.data.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outLen);
  gDev->transfers.push_back(t);
  const int n = static_cast<int>(gDev->transfers.size() - 1) % 3 + 1;
  if (n == gDev->failTransfer) return 0;
  if (t.endpoint == kEndpointOut) {
    if (outLen == 4 && t.data[1] == 0x33) gDev->heldTime = t.data[2] | (t.data[3] << 8);
    *done = outLen;
    return 1;
  }
  const Bytes b = gDev->MakeBlock();
  const uint32_t len = std::min<uint32_t>(outLen, static_cast<uint32_t>(b.size()) - gDev->shortBy);
  std::memcpy(out, b.data(), len);
  *done = len;
  return 1;
}
int32_t FakeClose(int32_t h) {
  gDev->closes.push_back(h);
  return 1;
}

void WriteLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct QuarnelFixture : ::testing::Test {
  QuarnelFixture() {
    dir = fs::temp_directory_path() / ("quarnel_driver_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteLines(dir / "Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "38016"});
    WriteLines(dir / "Scalib_CIE.txt", std::vector<std::string>(2048, "1.000000000000000"));
    gDev = &dev;
    driver = std::make_unique<QuarnelDriver>(EzUsbApi{FakeFind, FakeOpen, FakeIoctl, FakeClose});
    driver->OnLoad();
    driver->ctx.DriverDir = dir;
    driver->ctx.ExeDir = dir;
    driver->SetNotifier([this](std::string_view t) { notes.emplace_back(t); });
  }
  ~QuarnelFixture() override {
    gDev = nullptr;
    fs::remove_all(dir);
  }

  fs::path dir;
  Device dev;
  std::unique_ptr<QuarnelDriver> driver;
  std::vector<std::string> notes;
  QuarnelResultRecord rec;
};

TEST_F(QuarnelFixture, LookupFailuresAreNotifiedAndOpenReportsNoDevice) {
  struct Case {
    bool service;
    int findResult;
    const char* text;
  };
  for (const Case c : {Case{false, EZUSB_FOUND, "dll load error.exit program"},
                       Case{true, EZUSB_NO_INFO_SET, "No CY USB Driver install"},
                       Case{true, EZUSB_NO_INTERFACE, "cy usb device not install"}}) {
    dev = Device{};
    dev.findResult = c.findResult;
    notes.clear();
    QuarnelDriver d(EzUsbApi{c.service ? FakeFind : nullptr, FakeOpen, FakeIoctl, FakeClose});
    d.OnLoad();
    d.ctx.DriverDir = dir;
    d.ctx.ExeDir = dir;
    d.SetNotifier([this](std::string_view t) { notes.emplace_back(t); });
    EXPECT_EQ(d.Open(), kNoDevice) << c.text;
    EXPECT_EQ(notes, std::vector<std::string>{c.text});
    EXPECT_TRUE(dev.opens.empty());
    EXPECT_EQ(d.DeviceHandle, kInvalidHandle);
    EXPECT_EQ(d.QuarnelOpened, 1);  // the device data was read all the same
    EXPECT_EQ(d.ColorTest(1, 100, rec, 0, 0, 2), kNoDevice);
    EXPECT_TRUE(dev.transfers.empty());
  }
}

TEST_F(QuarnelFixture, DefaultNotifierWritesTheSystemLog) {
  dev.findResult = EZUSB_NO_INTERFACE;
  driver->SetNotifier({});
  EXPECT_EQ(driver->Open(), kNoDevice);
  EXPECT_NE(ReadText(dir / "log/system.log").find("]cy usb device not install\r\n"), std::string::npos);
}

TEST_F(QuarnelFixture, OpenTriesTenTimes) {
  dev.openFailures = 3;
  EXPECT_EQ(driver->Open(), kOk);
  EXPECT_EQ(dev.opens.size(), 4u);
  EXPECT_EQ(dev.opens[0], "\\\\?\\usb#quarnel#1");
  EXPECT_NE(driver->DeviceHandle, kInvalidHandle);

  driver->Close();
  dev.opens.clear();
  dev.openFailures = -1;
  EXPECT_EQ(driver->Open(), kNoDevice);
  EXPECT_EQ(dev.opens.size(), 10u);
}

TEST_F(QuarnelFixture, CloseActsOnlyAfterQuarnelopenAndOnce) {
  dev.legacyPresent = "\\\\.\\EZUSB-3";
  const int32_t h = driver->OpenUsbDriver();
  EXPECT_EQ(h, 40);
  EXPECT_EQ(dev.opens,
            (std::vector<std::string>{"\\\\.\\EZUSB-0", "\\\\.\\EZUSB-1", "\\\\.\\EZUSB-2", "\\\\.\\EZUSB-3"}));
  EXPECT_EQ(driver->QuarnelOpened, 0);
  EXPECT_EQ(driver->Close(), kOk);
  EXPECT_TRUE(dev.closes.empty());               // OpenUsbDriver alone: nothing to close
  EXPECT_EQ(driver->ReadUsbSpectrum(100), kOk);  // the legacy handle measures

  // quarnelopen replaces the handle held (closing it), and one close closes the new one once.
  ASSERT_EQ(driver->Open(), kOk);
  EXPECT_EQ(dev.closes, std::vector<int32_t>{40});
  const int32_t opened = driver->DeviceHandle;
  EXPECT_EQ(driver->Close(), kOk);
  EXPECT_EQ(driver->Close(), kOk);
  EXPECT_EQ(dev.closes, (std::vector<int32_t>{40, opened}));
  EXPECT_EQ(driver->ReadUsbSpectrum(100), kNoDevice);

  dev.legacyPresent.clear();
  dev.opens.clear();
  EXPECT_EQ(driver->OpenUsbDriver(), kInvalidHandle);
  EXPECT_EQ(dev.opens.size(), 10u);
}

TEST_F(QuarnelFixture, MeasurementIsTimeStartReadAndFillsTheWholeRecord) {
  ASSERT_EQ(driver->Open(), kOk);
  dev.level = 0.5;  // 18000 counts at 300 ms: within the 16-bit words
  ASSERT_EQ(driver->ColorTest(1, 300, rec, 0, 0, 2), kOk);
  ASSERT_EQ(dev.transfers.size(), 3u);
  const auto& t = dev.transfers;
  EXPECT_EQ(t[0].endpoint, kEndpointOut);
  EXPECT_EQ(t[0].data, (Bytes{0x02, 0x33, 0x2C, 0x01}));
  EXPECT_EQ(t[0].block, TransferBlock(kEndpointOut, 4));
  EXPECT_EQ(t[1].data, (Bytes{0x01, 0x55, 0x00, 0x04, 0x01, 0x77, 0x00, 0x01}));
  EXPECT_EQ(t[1].block.size(), 54u);
  EXPECT_EQ(t[2].endpoint, kEndpointIn);
  EXPECT_EQ(t[2].block, TransferBlock(kEndpointIn, 0));
  EXPECT_EQ(t[2].outLength, kBlockBytes);

  EXPECT_NEAR(rec.base[rr::kPeak], 520, 1);
  EXPECT_NEAR(rec.base[rr::kHalfWidth], 25, 2);
  EXPECT_EQ(rec.base[rr::kInteTime], 300);
  EXPECT_GT(rec.base[rr::kY], 0.6);
  EXPECT_GT(rec.base[rr::kRa], -200);
  EXPECT_GT(rec.base[rr::kFlux], 0);
  // The dark words replaced the pixel words 12 to 29; the processed frame follows the record.
  for (double d : driver->DarkPixels) EXPECT_EQ(d, kDark);
  const int peakPixel = static_cast<int>((1100 - 520) / 0.4);
  EXPECT_GT(rec.frame[static_cast<std::size_t>(peakPixel)], 10000);
  EXPECT_NEAR(rec.frame[100], 0, 1);

  // The acquisition alone: the dark words stand in the elements 12 to 29, the pixels are not inverted.
  ASSERT_EQ(driver->ReadUsbSpectrum(100), kOk);
  for (int k = 12; k <= 29; ++k) EXPECT_EQ(driver->ctx.RawSpectrum[static_cast<std::size_t>(k)], kDark) << k;
  EXPECT_GT(driver->ctx.RawSpectrum[static_cast<std::size_t>(peakPixel)], kDark + 5000);
}

TEST_F(QuarnelFixture, FailedAcquisitionLeavesRecordAndBackgroundAlone) {
  ASSERT_EQ(driver->Open(), kOk);
  ASSERT_EQ(driver->ColorTest(1, 100, rec, 0, 0, 2), kOk);
  const auto buffer = driver->UsbBuffer;
  const auto raw = driver->ctx.RawSpectrum;
  struct Case {
    int failTransfer;
    uint32_t shortBy;
    int time;
    int code;
    std::size_t transfers;
  };
  for (const Case c :
       {Case{1, 0, 100, kTransferFailed, 1}, Case{2, 0, 100, kTransferFailed, 2}, Case{3, 0, 100, kTransferFailed, 3},
        Case{0, 1, 100, kShortRead, 3}, Case{0, 0, 65536, kBadTime, 0}, Case{0, 0, -1, kBadTime, 0}}) {
    dev.transfers.clear();
    dev.failTransfer = c.failTransfer;
    dev.shortBy = c.shortBy;
    dev.level = 3;  // would change everything if it were measured
    QuarnelResultRecord r;
    r.base[rr::kPeak] = -5;
    r.frame[7] = -5;
    EXPECT_EQ(driver->ColorTest(1, c.time, r, 0, 0, 2), c.code) << c.failTransfer << " " << c.shortBy << " " << c.time;
    EXPECT_EQ(dev.transfers.size(), c.transfers);
    EXPECT_EQ(r.base[rr::kPeak], -5);
    EXPECT_EQ(r.frame[7], -5);
    EXPECT_EQ(driver->GetBack(2, c.time), c.code);
    for (double v : driver->ctx.Background(2)) ASSERT_EQ(v, 0);
    EXPECT_EQ(driver->UsbBuffer, buffer);
    EXPECT_EQ(driver->ctx.RawSpectrum, raw);
  }
}

TEST_F(QuarnelFixture, BackgroundsArePerChannel) {
  ASSERT_EQ(driver->Open(), kOk);
  ASSERT_EQ(driver->GetBack(2, 100), kOk);  // the LED lit: channel 2's background is the LED itself
  ASSERT_EQ(dev.transfers.size(), 3u);
  const int peakPixel = static_cast<int>((1100 - 520) / 0.4);
  EXPECT_GT(driver->ctx.Background(2)[static_cast<std::size_t>(peakPixel)], 10000);
  for (int ch : {1, 3, 4}) EXPECT_EQ(driver->ctx.Background(ch)[static_cast<std::size_t>(peakPixel)], 0) << ch;

  ASSERT_EQ(driver->ColorTest(2, 100, rec, 0, 0, 2), kOk);
  EXPECT_NEAR(rec.frame[static_cast<std::size_t>(peakPixel)], 0, 1);  // subtracted
  ASSERT_EQ(driver->ColorTest(0x11, 100, rec, 0, 0, 2), kOk);         // set 1 via the low nibble
  EXPECT_GT(rec.frame[static_cast<std::size_t>(peakPixel)], 10000);
  EXPECT_NEAR(rec.base[rr::kPeak], 520, 1);
}

TEST_F(QuarnelFixture, ResponsivityIsReadByEveryMeasurementDeviceDataOnlyAtOpen) {
  ASSERT_EQ(driver->Open(), kOk);
  ASSERT_EQ(driver->ColorTest(1, 100, rec, 0, 0, 2), kOk);
  const double flux = rec.base[rr::kFlux];
  WriteLines(dir / "Scalib_CIE.txt", std::vector<std::string>(2048, "2.000000000000000"));
  ASSERT_EQ(driver->ColorTest(1, 100, rec, 0, 0, 2), kOk);
  EXPECT_NEAR(rec.base[rr::kFlux], 2 * flux, flux * 1e-6);
  // A new wavelength polynomial counts only after the next open.
  WriteLines(dir / "Sensitive.txt", {"1110", "-0.4", "0", "0", "0", "0", "1", "38016"});
  ASSERT_EQ(driver->ColorTest(1, 100, rec, 0, 0, 2), kOk);
  EXPECT_NEAR(rec.base[rr::kPeak], 520, 1);
  ASSERT_EQ(driver->Open(), kOk);
  ASSERT_EQ(driver->ColorTest(1, 100, rec, 0, 0, 2), kOk);
  EXPECT_NEAR(rec.base[rr::kPeak], 530, 1);
}

TEST_F(QuarnelFixture, DamagedDeviceFileFailsTheOpenAndLeavesNoHandle) {
  WriteLines(dir / "Sensitive.txt", {"1100", "-0.4", "x", "0", "0", "0", "1", "38016"});
  EXPECT_THROW(driver->Open(), DriverFileError);
  EXPECT_EQ(driver->DeviceHandle, kInvalidHandle);
  EXPECT_EQ(dev.closes.size(), 1u);
  EXPECT_EQ(driver->QuarnelOpened, 0);
  EXPECT_THROW(driver->OpenUsbDriver(), DriverFileError);
}

}  // namespace
}  // namespace kqb::quarnel
