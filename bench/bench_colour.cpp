// One raw 2048-value frame to a full result record, for each build of the colour computation, as the measuring
// exports run it: the settings file read, both passes (each reading the device files the build reads at every
// call) and pass 2's colour rendering taken into pass 1's record. The transport is left out: the frame is
// already in the library's RawSpectrum, synthesised by the station simulator's device model. Each iteration
// takes the next of 24 frames as a station gives them: whites of 2700 to 6500 K and blue, green, amber and red
// lines, at several light levels, each with its own noise. Every case runs with the band correction (SetType 1)
// and with the fitted correction (SetType 2, which writes [PolyXy] when the coefficients change). Target: 20 us
// per frame on one core.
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
  // The library's settings file: SetType 1 band correction, 2 fitted correction over five fit points (fields of
  // six characters each, as the calibration writes them).
  void WriteSettings(const std::string& stem, int setType) const {
    WriteText(Driver() / (stem + ".ini"),
              "[DINGBIAO]\r\nkmlm=1.2\r\nkmcd=0.9\r\nkmw=1.1\r\n[" + stem + "]\r\nSetType=" + std::to_string(setType) +
                  "\r\nmtemp=0\r\n[KBxy_PKT]\r\nkx1=1\r\nbx1=0.001\r\n[Fct_Std_Xy]\r\n"
                  "xFct=0.2500,0.3000,0.3500,0.4000,0.4500,\r\nxStd=0.2520,0.3010,0.3520,0.3990,0.4510,\r\n"
                  "yFct=0.2500,0.3000,0.3500,0.4000,0.4500,\r\nyStd=0.2490,0.3020,0.3510,0.4010,0.4480,\r\n");
  }

 private:
  fs::path root_;
};

// The frames of a shift through a spectrometer of the build's kind: LED kinds, light levels and noise differ from
// one frame to the next.
std::vector<DriverContext::Spectrum> Frames(bool inverted, double dark, double saturation, double fullscale,
                                            double responsivity) {
  sim::DeviceModel dev;
  dev.inverted = inverted;
  dev.dark = dark;
  dev.saturation = saturation;
  dev.fullscale = fullscale;
  dev.responsivity = responsivity;
  dev.noise = 2;
  dev.timeInFrame = inverted;
  const sim::Spd lights[] = {sim::Spd::White(2700),   sim::Spd::White(4000),   sim::Spd::White(5000),
                             sim::Spd::White(6500),   sim::Spd::Mono(455, 20), sim::Spd::Mono(525, 30),
                             sim::Spd::Mono(590, 15), sim::Spd::Mono(630, 18)};
  const double levels[] = {1.0, 0.6, 0.3};
  std::vector<DriverContext::Spectrum> frames;
  sim::Rng rng(11);
  for (double level : levels)
    for (const sim::Spd& light : lights) {
      const auto values = sim::SynthesiseFrame(dev, &light, level, kTimeMs, 1, rng);
      DriverContext::Spectrum frame{};
      for (std::size_t i = 0; i < frame.size() && i < values.size(); ++i) frame[i] = values[i];
      frames.push_back(frame);
    }
  return frames;
}

// state.range(0): the SetType of the settings file.
void Prepare(DriverContext& ctx, const Folders& folders, const benchmark::State& state) {
  ctx.DriverDir = folders.Driver();
  ctx.ExeDir = folders.Exe();
  folders.WriteSettings(ctx.Profile().stem, static_cast<int>(state.range(0)));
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
// compute(frame) gets the frame of this iteration. Counter Ra_mean: the mean Ra of the records (the colour
// rendering ran: the frames are measurements, not dark ones).
template <class Compute>
void Measure(benchmark::State& state, DriverContext& ctx, const std::vector<DriverContext::Spectrum>& frames,
             Compute compute) {
  double ra = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    BeginMeasurement(ctx);
    ra += compute(frames[n++ % frames.size()]);
    benchmark::ClobberMemory();
  }
  state.counters["target_us"] = kTargetUs;
  state.counters["Ra_mean"] = n ? ra / static_cast<double>(n) : 0;
}

void BM_Colour_HalvexSerial_CalcColor(benchmark::State& state) {
  Folders folders;
  halvex::HalvexDriver driver(nullptr, halvex::UsbApi{});
  Prepare(driver.ctx, folders, state);
  const auto frames = Frames(true, 40000, 40000, 65535, 30000);
  ResultRecord record;
  Measure(state, driver.ctx, frames, [&](const DriverContext::Spectrum& frame) {
    driver.ctx.RawSpectrum = frame;
    driver.ComputeMeasurement(record);
    return record[rr::kRa];
  });
}
BENCHMARK(BM_Colour_HalvexSerial_CalcColor)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("SetType")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

void BM_Colour_HalvexUsb_CalcColorUsb(benchmark::State& state) {
  Folders folders;
  halvex::HalvexDriver driver(nullptr, halvex::UsbApi{});
  Prepare(driver.ctx, folders, state);
  const auto frames = Frames(false, 100, 3500, 4095, 3000);
  ResultRecord record;
  Measure(state, driver.ctx, frames, [&](const DriverContext::Spectrum& frame) {
    benchmark::DoNotOptimize(driver.UsbDeviceNumber());  // the device number is read at every call too
    driver.UsbComputeMeasurement(frame, kTimeMs, record);
    return record[rr::kRa];
  });
}
BENCHMARK(BM_Colour_HalvexUsb_CalcColorUsb)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("SetType")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

void BM_Colour_Ledtormix(benchmark::State& state) {
  Folders folders;
  tormix::TormixDriver driver(tormix::Ch375Api{});
  Prepare(driver.ctx, folders, state);
  const auto frames = Frames(true, 40000, 40000, 65535, 30000);
  ResultRecord record;
  Measure(state, driver.ctx, frames, [&](const DriverContext::Spectrum& frame) {
    driver.ctx.RawSpectrum = frame;
    driver.ComputeMeasurement(kTimeMs, record);
    return record[rr::kRa];
  });
}
BENCHMARK(BM_Colour_Ledtormix)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("SetType")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

void BM_Colour_Ledquarnel(benchmark::State& state) {
  Folders folders;
  quarnel::QuarnelDriver driver(quarnel::EzUsbApi{});
  Prepare(driver.ctx, folders, state);
  driver.ctx.ReadDeviceFiles(kLedquarnel);  // the copies ledquarnel takes when it opens
  const auto frames = Frames(false, 1000, 40000, 65535, 30000);
  QuarnelResultRecord record;
  Measure(state, driver.ctx, frames, [&](const DriverContext::Spectrum& frame) {
    driver.ctx.ReadResponsivity();
    driver.ctx.RawSpectrum = frame;
    driver.ComputeMeasurement(1, kTimeMs, record);
    return record.base[rr::kRa];
  });
}
BENCHMARK(BM_Colour_Ledquarnel)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("SetType")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
