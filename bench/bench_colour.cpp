// One raw 2048-value frame to a full result record, for each build of the colour computation, as the measuring
// exports run it: the settings file read, both passes (each reading the device files the build reads at every
// call) and pass 2's colour rendering taken into pass 1's record. The transport is left out: the frame is
// already in the library's RawSpectrum, synthesised by the station simulator's device model from a phosphor
// white LED. Target: 20 us per frame on one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "drivers/halvex/halvex_driver.h"
#include "drivers/ledquarnel/quarnel_driver.h"
#include "drivers/ledtormix/tormix_driver.h"
#include "sim/spectra.h"

namespace fs = std::filesystem;
using namespace kqb;

namespace {

constexpr double kTargetUs = 20;
constexpr int kTimeMs = 50;

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A driver folder (the library's current directory) and an executable folder with the device files.
class Folders {
 public:
  Folders() {
    root_ = fs::temp_directory_path() / ("kqb_bench_colour_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "driver");
    fs::create_directories(root_ / "exe");
    WriteText(root_ / "exe" / "Sensitive.txt", "1100\r\n-0.4\r\n0\r\n0\r\n0\r\n0\r\n1\r\n40000\r\n");
    std::string table;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> factor(0.8, 1.2);
    for (int i = 0; i < 2048; ++i) table += std::to_string(factor(rng)) + "\r\n";
    WriteText(root_ / "exe" / "Scalib_CIE.txt", table);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path Driver() const { return root_ / "driver"; }
  fs::path Exe() const { return root_ / "exe"; }
  // The library's settings file, with the band correction selected.
  void WriteSettings(const std::string& stem) const {
    WriteText(Driver() / (stem + ".ini"), "[DINGBIAO]\r\nkmlm=1.2\r\nkmcd=0.9\r\nkmw=1.1\r\n[" + stem +
                                              "]\r\nSetType=1\r\nmtemp=0\r\n[KBxy_PKT]\r\nkx1=1\r\nbx1=0.001\r\n");
  }

 private:
  fs::path root_;
};

// A white LED of 4000 K through a spectrometer of the build's kind.
DriverContext::Spectrum Frame(bool inverted, double dark, double saturation, double fullscale, double responsivity) {
  sim::DeviceModel dev;
  dev.inverted = inverted;
  dev.dark = dark;
  dev.saturation = saturation;
  dev.fullscale = fullscale;
  dev.responsivity = responsivity;
  dev.noise = 2;
  dev.timeInFrame = inverted;
  const sim::Spd light = sim::Spd::White(4000);
  sim::Rng rng(11);
  const auto values = sim::SynthesiseFrame(dev, &light, 1.0, kTimeMs, 1, rng);
  DriverContext::Spectrum frame{};
  for (std::size_t i = 0; i < frame.size() && i < values.size(); ++i) frame[i] = values[i];
  return frame;
}

void Prepare(DriverContext& ctx, const Folders& folders) {
  ctx.DriverDir = folders.Driver();
  ctx.ExeDir = folders.Exe();
  folders.WriteSettings(ctx.Profile().stem);
}

// What ColorTest does at every call before the exchange.
void BeginMeasurement(DriverContext& ctx) {
  ctx.LoadDriverIni();
  ctx.XOffset = ctx.Settings.xPara;
  ctx.YOffset = ctx.Settings.yPara;
  ctx.WindowType = 2;
}

// The fastest of the repetitions as well: on a loaded machine it is the figure least disturbed by others.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The loop of a case: what ColorTest does at every call before the exchange, then the build's computation, which
// returns the record's Ra (the colour rendering ran: the frame is a measurement, not a dark one).
template <class Compute>
void Measure(benchmark::State& state, DriverContext& ctx, Compute compute) {
  double ra = 0;
  for (auto _ : state) {
    BeginMeasurement(ctx);
    ra = compute();
    benchmark::ClobberMemory();
  }
  state.counters["target_us"] = kTargetUs;
  state.counters["Ra"] = ra;
}

void BM_Colour_HalvexSerial_CalcColor(benchmark::State& state) {
  Folders folders;
  halvex::HalvexDriver driver(nullptr, halvex::UsbApi{});
  Prepare(driver.ctx, folders);
  const auto frame = Frame(true, 40000, 40000, 65535, 30000);
  ResultRecord record;
  Measure(state, driver.ctx, [&] {
    driver.ctx.RawSpectrum = frame;
    driver.ComputeMeasurement(record);
    return record[rr::kRa];
  });
}
BENCHMARK(BM_Colour_HalvexSerial_CalcColor)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

void BM_Colour_HalvexUsb_CalcColorUsb(benchmark::State& state) {
  Folders folders;
  halvex::HalvexDriver driver(nullptr, halvex::UsbApi{});
  Prepare(driver.ctx, folders);
  const auto frame = Frame(false, 100, 3500, 4095, 3000);
  ResultRecord record;
  Measure(state, driver.ctx, [&] {
    benchmark::DoNotOptimize(driver.UsbDeviceNumber());  // the device number is read at every call too
    driver.UsbComputeMeasurement(frame, kTimeMs, record);
    return record[rr::kRa];
  });
}
BENCHMARK(BM_Colour_HalvexUsb_CalcColorUsb)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

void BM_Colour_Ledtormix(benchmark::State& state) {
  Folders folders;
  tormix::TormixDriver driver(tormix::Ch375Api{});
  Prepare(driver.ctx, folders);
  const auto frame = Frame(true, 40000, 40000, 65535, 30000);
  ResultRecord record;
  Measure(state, driver.ctx, [&] {
    driver.ctx.RawSpectrum = frame;
    driver.ComputeMeasurement(kTimeMs, record);
    return record[rr::kRa];
  });
}
BENCHMARK(BM_Colour_Ledtormix)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

void BM_Colour_Ledquarnel(benchmark::State& state) {
  Folders folders;
  quarnel::QuarnelDriver driver(quarnel::EzUsbApi{});
  Prepare(driver.ctx, folders);
  driver.ctx.ReadDeviceFiles(kLedquarnel);  // the copies ledquarnel takes when it opens
  const auto frame = Frame(false, 1000, 40000, 65535, 30000);
  QuarnelResultRecord record;
  Measure(state, driver.ctx, [&] {
    driver.ctx.ReadResponsivity();
    driver.ctx.RawSpectrum = frame;
    driver.ComputeMeasurement(1, kTimeMs, record);
    return record.base[rr::kRa];
  });
}
BENCHMARK(BM_Colour_Ledquarnel)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
