// The bin model on tables whose combined list has 10^6 and 10^7 entries, all seven quantities binned: loading the
// sorting sections (and checking the combined codes), and grading one LED (the combined-bin decision the result
// handler makes). Reports the time per LED and the resident memory the loaded model takes, which follows the
// number of bins, not the number of combinations. Target: 1 us per LED.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/binning/bin_model.h"
#include "app/binning/result_grading.h"

namespace fs = std::filesystem;
using namespace kqb;

namespace {

// Bins per quantity in the order Vf, flux, XY, dominant, peak, Tc, Ra.
constexpr std::array<int, 7> kMillion{8, 8, 8, 8, 8, 8, 4};  // 1 048 576 combinations
constexpr std::array<int, 7> kTenMillion{10, 10, 10, 10, 10, 10, 10};

struct Range {
  const char* section;
  double first, width;
};
// Vf, flux, dominant, peak, Tc, Ra (XY apart).
constexpr Range kVf{"SortVF", 2.8, 0.1}, kFlux{"Sortlm", 80, 5}, kDominant{"Sortzb", 450, 2}, kPeak{"Sortfb", 440, 2},
    kTc{"SortTc", 2700, 150}, kRa{"SortRa", 70, 2};
constexpr double kX0 = 0.30, kY0 = 0.30, kXYStep = 0.004;

const std::array<int, 7>& Sizes(int64_t which) { return which == 7 ? kTenMillion : kMillion; }

// A settings file with the seven sorting sections of the given sizes.
fs::path WriteSortingFile(const std::array<int, 7>& n) {
  const fs::path p = fs::temp_directory_path() / ("kqb_bench_bins_" + std::to_string(::getpid()) + ".ini");
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  auto range = [&](const Range& r, int count, const char* prefix) {
    out << "[" << r.section << "]\r\n";
    for (int i = 0; i < count; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "%s%d=%.4f,%.4f,\r\n", prefix, i, r.first + i * r.width,
                    r.first + (i + 1) * r.width - 1e-4);
      out << line;
    }
  };
  range(kVf, n[0], "V");
  range(kFlux, n[1], "L");
  // XY: a row of quadrilaterals along x.
  out << "[SortXY]\r\n";
  for (int i = 0; i < n[2]; ++i) {
    const double x0 = kX0 + i * kXYStep, x1 = x0 + kXYStep;
    char line[160];
    std::snprintf(line, sizeof line, "C%d=%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,\r\n", i, x0, kY0, x1, kY0, x1,
                  kY0 + 0.01, x0, kY0 + 0.01);
    out << line;
  }
  range(kDominant, n[3], "D");
  range(kPeak, n[4], "P");
  range(kTc, n[5], "T");
  range(kRa, n[6], "R");
  return p;
}

// LEDs whose every value lies in some bin of its quantity.
std::vector<GradingValues> Leds(const std::array<int, 7>& n) {
  std::mt19937 rng(3);
  auto pick = [&](const Range& r, int count) {
    std::uniform_int_distribution<int> bin(0, count - 1);
    return r.first + (bin(rng) + 0.5) * r.width;
  };
  std::vector<GradingValues> out(4096);
  for (auto& v : out) {
    v.vf = pick(kVf, n[0]);
    v.flux = pick(kFlux, n[1]);
    std::uniform_int_distribution<int> cell(0, n[2] - 1);
    v.x = kX0 + (cell(rng) + 0.5) * kXYStep;
    v.y = kY0 + 0.005;
    v.dominant = pick(kDominant, n[3]);
    v.peak = pick(kPeak, n[4]);
    v.tc = pick(kTc, n[5]);
    v.ra = pick(kRa, n[6]);
  }
  return out;
}

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

GradingSettings Settings() {
  GradingSettings s;
  s.zuhe = 2;
  s.Vfmin = 0;
  s.vfmax = 10;
  return s;
}

void BM_Bins_Load(benchmark::State& state) {
  const auto& n = Sizes(state.range(0));
  const fs::path file = WriteSortingFile(n);
  std::size_t combined = 0, heapBytes = 0;
  for (auto _ : state) {
    const std::size_t before = ::mallinfo2().uordblks;
    auto model = std::make_unique<BinModel>();
    model->LoadBinsFromIni(file, BinOptions{});
    heapBytes = ::mallinfo2().uordblks - before;
    combined = model->Combined().Count();
    benchmark::DoNotOptimize(model.get());
  }
  fs::remove(file);
  int bins = 0;
  for (int k : n) bins += k;
  state.counters["bins"] = bins;
  state.counters["combined"] = static_cast<double>(combined);
  // What one loaded model holds, and what the whole process holds: kilobytes, for millions of combinations.
  state.counters["model_kb"] = static_cast<double>(heapBytes) / 1024;
  state.counters["resident_kb"] = static_cast<double>(ResidentKb());
  state.counters["target_ms"] = 50;
}
BENCHMARK(BM_Bins_Load)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_Bins_GradeCombined(benchmark::State& state) {
  const auto& n = Sizes(state.range(0));
  const fs::path file = WriteSortingFile(n);
  BinModel model;
  model.LoadBinsFromIni(file, BinOptions{});
  fs::remove(file);
  const auto leds = Leds(n);
  const GradingSettings settings = Settings();
  std::size_t i = 0;
  int passed = 0;
  for (auto _ : state) {
    const BinDecision d = DecideCombined(model, settings, leds[i++ & (leds.size() - 1)]);
    passed += d.state == kSortPass;
    benchmark::DoNotOptimize(d);
  }
  state.counters["combined"] = static_cast<double>(model.Combined().Count());
  state.counters["passed_pct"] = 100.0 * passed / static_cast<double>(state.iterations());
  state.counters["target_us"] = 1;
}
BENCHMARK(BM_Bins_GradeCombined)->Arg(6)->Arg(7)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
