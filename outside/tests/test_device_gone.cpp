// Every USB-type stand-in against a simulated device that stops answering or sends what is no spectrum: the
// read fails and leaves the caller's buffer as it was (never a success with old or zero data), and once the
// fault is cleared the same open device delivers again.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outside/CH375DLL/ch375dll.h"
#include "outside/USB/usb.h"
#include "outside/ezusb/ezusb.h"
#include "outside/leducore/leducore.h"
#include "outside/lumivane/lumivane.h"
#include "outside/omnidriver/Wrapper.h"
#include "sim/fixture.h"
#include "sim/simulator.h"
#include "sim/testing/sim_process.h"

namespace {

namespace fs = std::filesystem;
using omni::DoubleArray;
using omni::Wrapper;
using omni::WrapperException;

constexpr double kUntouched = -12345;

// One stand-in: opening its device, one read into a buffer (true when the library reported success), closing.
struct StandIn {
  const char* name;  // the simulator's spectrometer it plays
  std::function<bool()> open;
  std::function<bool(std::vector<double>&)> read;
  std::function<void()> close;
};

std::vector<StandIn> StandIns() {
  std::vector<StandIn> s;
  s.push_back({"sxa1", [] { return USB_OPEN(1) == 1 && USB_SET_INTE(10) == 1; },
               [](std::vector<double>& b) {
                 b.assign(2048, kUntouched);
                 std::vector<double> second(2048, kUntouched);
                 return USB_READ(b.data(), second.data()) == 1;
               },
               [] { USB_CLOSE(); }});
  s.push_back({"ch3751", [] { return CH375OpenDevice(0) > 0; },
               [](std::vector<double>& b) {
                 // The read command fetches the spectrum block (64 packets) into the upload buffer.
                 b.assign(2048, kUntouched);
                 CH375SetBufUpload(0, 1);
                 const uint8_t read[2] = {0x80, 0x7F};
                 uint32_t n = 2;
                 if (CH375WriteData(0, read, &n) == 0) return false;
                 if (CH375QueryBufUpload(0) != 64) return false;
                 std::array<uint8_t, 4096> block{};
                 uint32_t got = block.size();
                 if (CH375ReadData(0, block.data(), &got) == 0 || got != block.size()) return false;
                 for (int i = 0; i < 2048; ++i) b[size_t(i)] = block[size_t(2 * i)] * 256.0 + block[size_t(2 * i + 1)];
                 return true;
               },
               [] { CH375CloseDevice(0); }});
  static int32_t ezusb = EZUSB_INVALID_HANDLE;
  s.push_back({"ezusb1",
               [] {
                 char path[256] = {};
                 if (EZUSB_FindInterface(EZUSB_CYUSB_GUID, 0, path, sizeof path) != EZUSB_FOUND) return false;
                 ezusb = EZUSB_Open(path);
                 return ezusb > 0;
               },
               [](std::vector<double>& b) {
                 // Start command on endpoint 0x02, then the 4160-byte block from endpoint 0x86.
                 b.assign(2048, kUntouched);
                 std::array<uint8_t, 38> header{};
                 header[13] = 0x02;
                 uint8_t start[8] = {0x01, 0x55, 0x00, 0x04, 0x01, 0x77, 0x00, 0x01};
                 uint32_t done = 0;
                 if (!EZUSB_IoControl(ezusb, EZUSB_IOCTL_BULK_TRANSFER, header.data(), header.size(), start,
                                      sizeof start, &done))
                   return false;
                 header[13] = 0x86;
                 std::vector<uint8_t> block(4160, 0);
                 if (!EZUSB_IoControl(ezusb, EZUSB_IOCTL_BULK_TRANSFER, header.data(), header.size(), block.data(),
                                      uint32_t(block.size()), &done) ||
                     done != block.size())
                   return false;
                 for (int i = 0; i < 2048; ++i) b[size_t(i)] = block[size_t(2 * i)] + 256.0 * block[size_t(2 * i + 1)];
                 return true;
               },
               [] { EZUSB_Close(ezusb); }});
  static std::unique_ptr<Wrapper> wrapper;
  s.push_back({"omni1",
               [] {
                 wrapper = std::make_unique<Wrapper>();
                 if (wrapper->openAllSpectrometers() < 1) return false;
                 wrapper->setIntegrationTime(0, 10000);
                 return true;
               },
               [](std::vector<double>& b) {
                 b.assign(2048, kUntouched);
                 try {
                   const DoubleArray a = wrapper->getSpectrum(0);
                   b.assign(a.getDoubleValues(), a.getDoubleValues() + a.getLength());
                   return true;
                 } catch (const WrapperException&) {
                   return false;
                 }
               },
               [] { wrapper.reset(); }});
  // leducore measures through its own connection to the same simulated device (omni1) and fills a record.
  s.push_back({"omni1", [] { return UcoreOpen() != 0; },
               [](std::vector<double>& b) {
                 b.assign(734, kUntouched);
                 return ucoreColorTest(1, 10000, b.data(), 0, 0, 2) == 0;
               },
               [] { UcoreClose(); }});
  s.push_back({"lumivane", [] { return LMV_OpenSpectrometers() == 0 && LMV_SetIntegrationTime(0, 10000) == 0; },
               [](std::vector<double>& b) {
                 b.assign(2048, kUntouched);
                 int count = 0;
                 return LMV_GetSpectum(0, b.data(), &count) == 0 && count == 2048;
               },
               [] { LMV_CloseSpectrometers(); }});
  return s;
}

bool Untouched(const std::vector<double>& b) {
  for (double v : b)
    if (v != kUntouched) return false;
  return true;
}

class DeviceGone : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kqb_device_gone_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "com");
    fs::create_directories(root_ / "prog");
    // leducore's device files
    kqb::simtest::WriteLines(root_ / "prog/Sensitive.txt", {"1100", "-0.4", "0", "0", "0", "0", "1", "36660"});
    kqb::simtest::WriteLines(root_ / "prog/Scalib_CIE.txt", std::vector<std::string>(2048, " 1.00000"));
    ::setenv("KQB_LEDUCORE_DIR", (root_ / "prog").c_str(), 1);
    // The SX-A and the OmniDriver device: 12 bits, counts above the dark level.
    const std::string twelveBits =
        "sign = direct\ndark = 200\nfullscale = 4095\nsaturation = 3800\nresponsivity = 20000\ntime_in_frame = no\n";
    const std::string fixture = "[sim]\nseed = 5\n[spectrometer sxa1]\n" + twelveBits +
                                "[spectrometer ch3751]\ndark = 30000\nsaturation = 20000\nresponsivity = 60000\n"
                                "time_in_frame = no\n"
                                "[spectrometer ezusb1]\nsign = direct\ndark = 1000\nsaturation = 38000\n"
                                "responsivity = 80000\ntime_in_frame = no\n"
                                "[spectrometer omni1]\n" +
                                twelveBits +
                                "[spectrometer lumivane]\nsign = direct\ncoefficients = 250, 0.36, 0, 0, 0, 0\n"
                                "dark = 1000\nresponsivity = 50000\ntime_in_frame = no\n"
                                "[station1]\npositions = 1\ndefault = mono peak=520 width=25\n";
    kqb::sim::Fixture f;
    std::string error;
    ASSERT_TRUE(kqb::sim::ParseFixture(fixture, root_.string(), f, error)) << error;
    sim_ = std::make_unique<kqb::sim::Simulator>(std::move(f));
    ASSERT_TRUE(sim_->Start((root_ / "com").string(), error)) << error;
    socket_ = kqb::simtest::ShortSocketPath("gone");
    ASSERT_TRUE(sim_->Listen(socket_, error)) << error;
    ::setenv("KQB_SIM", socket_.c_str(), 1);
    ASSERT_EQ(sim_->Control("LIGHT 1 1"), "OK");
  }
  void TearDown() override {
    sim_.reset();
    ::unsetenv("KQB_SIM");
    ::unsetenv("KQB_LEDUCORE_DIR");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string Ctl(const std::string& c) { return sim_->Control(c); }

  fs::path root_;
  std::string socket_;
  std::unique_ptr<kqb::sim::Simulator> sim_;
};

TEST_F(DeviceGone, EveryStandInFailsTheReadAndDeliversAgainAfterClear) {
  for (const StandIn& s : StandIns()) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.open());
    std::vector<double> b;
    ASSERT_TRUE(s.read(b));
    ASSERT_FALSE(Untouched(b));
    for (const char* kind : {"noreply", "garbage", "short"}) {
      SCOPED_TRACE(kind);
      ASSERT_EQ(Ctl(std::string("FAULT ") + s.name + " " + kind), "OK");
      EXPECT_FALSE(s.read(b)) << "a read succeeded while the device sent no spectrum";
      EXPECT_TRUE(Untouched(b)) << "the caller's buffer was written by a failed read";
      EXPECT_FALSE(s.read(b));
      ASSERT_EQ(Ctl(std::string("FAULT ") + s.name + " clear"), "OK");
      EXPECT_TRUE(s.read(b)) << "the device does not deliver after the fault was cleared";
    }
    // once: the next read only
    ASSERT_EQ(Ctl(std::string("FAULT ") + s.name + " noreply once"), "OK");
    EXPECT_FALSE(s.read(b));
    EXPECT_TRUE(s.read(b));
    s.close();
  }
}

// The libraries that ask the device for its own data when they open it find no device while it is gone.
TEST_F(DeviceGone, OpenFindsNoDeviceWhileItDoesNotAnswer) {
  ASSERT_EQ(Ctl("FAULT omni1 noreply"), "OK");
  {
    Wrapper w;
    EXPECT_EQ(w.openAllSpectrometers(), 0);
  }
  ASSERT_EQ(Ctl("FAULT lumivane noreply"), "OK");
  EXPECT_EQ(LMV_OpenSpectrometers(), -1);
  ASSERT_EQ(Ctl("FAULT omni1 clear"), "OK");
  ASSERT_EQ(Ctl("FAULT lumivane clear"), "OK");
  {
    Wrapper w;
    EXPECT_EQ(w.openAllSpectrometers(), 1);
  }
  EXPECT_EQ(LMV_OpenSpectrometers(), 0);
  LMV_CloseSpectrometers();
}

}  // namespace
