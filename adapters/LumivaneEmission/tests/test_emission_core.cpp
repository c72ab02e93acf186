// The emission adapter's computations over a scripted SDK and a scripted colour library.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/LumivaneEmission/LumivaneEmission.h"
#include "adapters/LumivaneEmission/emission_core.h"
#include "platform/fileio.h"

namespace fs = std::filesystem;
using namespace kqb::emission;

namespace {

struct FakeDevice {
  double coefficients[4] = {300, 0.3, 0, 0};
  int pixels = 2048;
  std::vector<double> spectrum = std::vector<double>(2048, 0.0);
  int reportedCount = -1;  // -1: the spectrum's size
  std::set<std::string> failing;
  std::vector<std::string> log;
  int colourCalls = 0;
  float secondDominant = 550;  // what the scripted colour library gives in mode 1
} g;

bool Call(const std::string& name, const std::string& args = "") {
  g.log.push_back(name + "(" + args + ")");
  return g.failing.count(name) == 0;
}

const Sdk kSdk{
    [] { return Call("open") ? 0 : -1; },
    [] { return Call("close") ? 0 : -1; },
    [](int, double* c) {
      if (!Call("coefficients")) return -1;
      std::memcpy(c, g.coefficients, sizeof g.coefficients);
      return 0;
    },
    [](int) { return Call("pixels") ? g.pixels : -1; },
    [](int, int us) { return Call("setTime", std::to_string(us)) ? 0 : -1; },
    [](int, int n) { return Call("setAverage", std::to_string(n)) ? 0 : -1; },
    [](int, double* buf, int* n) {
      if (!Call("spectrum")) return -1;
      std::copy(g.spectrum.begin(), g.spectrum.begin() + std::min<std::size_t>(g.spectrum.size(), 2048), buf);
      *n = g.reportedCount >= 0 ? g.reportedCount : static_cast<int>(g.spectrum.size());
      return 0;
    },
    [](int, double* in, double* out, int n) {
      Call("nonlinear");
      std::memmove(out, in, sizeof(double) * static_cast<std::size_t>(n));
      return 0;
    },
};

// Scripted colour library: mode 0 gives x 0.4, y 0.38, dominant 550; mode 1 the scripted dominant wavelength.
const ColourLib kColour{
    [](const float*, const float*, int, float* er, int mode, float, float) {
      ++g.colourCalls;
      if (mode == 0) {
        er[0] = 0.4f;
        er[1] = 0.38f;
        er[6] = 550.0f;
        er[8] = 999.0f;  // the adapter's own peak rule replaces it
      } else {
        er[6] = g.secondDominant;
      }
      return 0;
    },
    [](float nm) { return nm >= 500 && nm <= 600 ? 1.0f : 0.0f; },
};

int Count(const std::string& entry) {
  int n = 0;
  for (const auto& l : g.log) n += l == entry;
  return n;
}
int CountPrefix(const std::string& p) {
  int n = 0;
  for (const auto& l : g.log) n += l.rfind(p, 0) == 0;
  return n;
}

float Word(const int32_t* w, int i) {
  float f;
  std::memcpy(&f, &w[i], sizeof f);
  return f;
}

std::string FlatCalibration(float factor, float step = 0.1f, float calTime = 100, float lampFactor = 1) {
  CalibrationFile c;
  c.lampCct = 2856;
  c.calTime = calTime;
  c.start = 280;
  c.end = 980;
  c.step = step;
  c.lampValue = 1000;
  c.lampFactor = lampFactor;
  c.factors.fill(factor);
  std::array<float, kGridPoints> m{};
  std::string text = FormatCalibration(c, m, "2026-01-01,08:00");
  if (step != 0.1f) {  // only as many lines as the header's grid holds
    const int count = static_cast<int>((c.end - c.start) / step + 1.5);
    std::size_t pos = 0;
    for (int l = 0; l < 4 + count; ++l) pos = text.find('\n', pos) + 1;
    text.resize(pos);
  }
  return text;
}

class EmissionCore : public ::testing::Test {
 protected:
  void SetUp() override {
    g = FakeDevice{};
    dir_ = fs::temp_directory_path() / ("kqb_emission_core_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Calibration");
    e_ = std::make_unique<Emission>(kSdk, kColour, [this] { return dir_; });
    e_->SetNotifier([this](const std::string& m) { messages_.push_back(m); });
    e_->SetLog([this](const std::string& m) { log_.push_back(m); });
  }
  void TearDown() override { fs::remove_all(dir_); }
  void WriteCalibration(const std::string& text) {
    ASSERT_TRUE(kqb::WriteFileAtomic(dir_ / "Calibration/Cal_standard.vlt", text));
  }
  void InitFlat(float factor = 1) {
    WriteCalibration(FlatCalibration(factor));
    ASSERT_EQ(e_->Init(), 0);
  }

  fs::path dir_;
  std::unique_ptr<Emission> e_;
  std::vector<std::string> messages_;
  std::vector<std::string> log_;
};

TEST(EmissionCalibrationFile, NumbersBeyondTheRangeOfAFloatNeverReadAsInfinity) {
  CalibrationFile held;
  held.lampCct = 2856;
  for (const char* text :
       {"1e39K Time:80\r\n", "2856K Time:1e39\r\n", "2856K Time:80\r\n280 980 5\r\nx\r\n-4e38  1\r\n",
        "2856K Time:80\r\n280 285 5\r\nx\r\n1000  1\r\n280 99999999999999999999999999999999999999999 1\r\n"}) {
    SCOPED_TRACE(text);
    const CalibrationRead r = ReadCalibration(text, held);
    for (float v : {r.values.lampCct, r.values.calTime, r.values.start, r.values.end, r.values.step, r.values.lampValue,
                    r.values.lampFactor})
      EXPECT_TRUE(std::isfinite(v)) << v;
    for (int k = 0; k < r.values.count; ++k) EXPECT_TRUE(std::isfinite(r.values.factors[size_t(k)]));
  }
}

TEST(EmissionBoxcar, SmoothsOnlyTheInnerValues) {
  struct Case {
    int n, b;
    int spike;
    std::vector<std::pair<int, double>> expect;  // index, value
  };
  const std::vector<Case> cases = {
      {2048, 5, 100, {{94, 0}, {95, 100}, {100, 100}, {105, 100}, {106, 0}}},
      {2048, 5, 5, {{5, 1100}, {6, 100}, {10, 100}, {11, 0}, {0, 0}}},       // index 5 stays raw
      {2048, 5, 2043, {{2043, 1100}, {2042, 100}, {2038, 100}, {2037, 0}}},  // the last five stay raw
      {2048, 1, 100, {{100, 1100}, {99, 0}}},                                // half width 1: no smoothing
      {2048, 0, 100, {{100, 1100}}},
      {11, 5, 5, {{5, 1100}, {4, 0}}},  // n <= 2b + 1: nothing smoothed
      {12, 5, 6, {{6, 100}, {5, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.b) + "/" + std::to_string(c.spike));
    std::vector<double> raw(std::size_t(c.n), 0.0), out(std::size_t(c.n), -1.0);
    raw[std::size_t(c.spike)] = 1100;
    Boxcar(raw.data(), out.data(), c.n, c.b);
    for (const auto& [i, v] : c.expect) EXPECT_DOUBLE_EQ(out[std::size_t(i)], v) << i;
  }
}

TEST(EmissionPeak, RuleCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> values;  // index, value (others 0)
    float expect;
  };
  std::vector<std::pair<int, float>> band;
  for (int k = 2701; k <= 2760; ++k) band.push_back({k, 0.95f});
  band.push_back({2750, 1.0f});
  std::vector<std::pair<int, float>> noLowLeft;
  for (int k = 0; k <= 2750; ++k) noLowLeft.push_back({k, 0.95f});
  noLowLeft.push_back({2750, 1.0f});
  const std::vector<Case> cases = {
      {"nothing above 0.1", {{300, 0.1f}, {400, 0.05f}}, 280.0f},
      {"two equal maxima: the lower", {{1000, 0.8f}, {2000, 0.8f}}, static_cast<float>(280.0 + 0.1 * 1000)},
      {"band 2700 to 2761 around 2750", band, static_cast<float>(280.0 + 0.1 * 2730)},
      {"no low point on the left", noLowLeft, static_cast<float>(280.0 + 0.1 * 2750)},
      {"peak at index 0", {{0, 1.0f}}, 280.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> r(kGridPoints, 0.0f);
    for (const auto& [k, v] : c.values) r[std::size_t(k)] = v;
    EXPECT_FLOAT_EQ(PeakWavelength(r.data(), kGridPoints), c.expect);
  }
}

TEST_F(EmissionCore, ResamplesOntoTheGridAndAppliesFactorsByIndex) {
  for (int i = 0; i < 2048; ++i) g.spectrum[std::size_t(i)] = 5 + i;  // f[i] = 5 + i at 300 + 0.3 i nm
  InitFlat();
  std::vector<float> rec(7038, -7.0f);
  ASSERT_EQ(e_->GetData(100, 2, 0, 0, 0, rec.data()), 0);
  const float w = 5 + 2047;  // the largest grid value: the last pixel's, carried above 914.1 nm
  auto c = [&](int k) { return rec[std::size_t(37 + k)] * w; };
  EXPECT_FLOAT_EQ(c(0), 5);                  // 280 nm, below the first pixel: f[0]
  EXPECT_FLOAT_EQ(c(200), 5);                // 300.0 nm: the first pixel
  EXPECT_NEAR(c(201), 5 + 1.0 / 3.0, 1e-3);  // 300.1 nm: a third of the way to pixel 1
  EXPECT_NEAR(c(3000), 5 + (580.0 - 300) / 0.3, 1e-2);
  const int lastIn = 6341;  // 914.1 nm
  for (int k = lastIn + 1; k < kGridPoints; k += 97) EXPECT_FLOAT_EQ(c(k), c(lastIn)) << k;
  EXPECT_FLOAT_EQ(rec[34], 280.0f);
  EXPECT_FLOAT_EQ(rec[35], 980.0f);
  EXPECT_FLOAT_EQ(rec[36], 0.1f);
  EXPECT_FLOAT_EQ(rec[30], 2052.0f);  // the highest raw count
}

TEST_F(EmissionCore, NoMeasurementWithoutACalibration) {
  // No calibration file: the device opens, but no measurement is made without a table (it would read nothing).
  std::vector<float> rec(7038, -7.0f);
  EXPECT_EQ(e_->Init(), -1);
  EXPECT_FALSE(e_->Calibrated());
  EXPECT_EQ(e_->GetData(100, 2, 0, 0, 0, rec.data()), -1);
  EXPECT_EQ(rec[0], -7.0f);
  // A damaged one gives none either.
  WriteCalibration("2856K Time:100.00\r\n280.0 980.0 0.100\r\n");
  EXPECT_EQ(e_->Init(), -1);
  EXPECT_EQ(e_->GetData(100, 2, 0, 0, 0, rec.data()), -1);
  InitFlat();
  EXPECT_EQ(e_->GetData(100, 2, 0, 0, 0, rec.data()), 0);
}

TEST_F(EmissionCore, SumsAndScaledMaximum) {
  // A flat spectrum of 1000 counts from 300 nm on; factors 0.5, calibration time 200 ms, lamp factor 3.
  std::fill(g.spectrum.begin(), g.spectrum.end(), 1000.0);
  WriteCalibration(FlatCalibration(0.5f, 0.1f, 200, 3));
  ASSERT_EQ(e_->Init(), 0);
  std::vector<float> rec(7038);
  ASSERT_EQ(e_->GetData(100, 1, 0, 0, 0, rec.data()), 0);
  const float w = 500;
  EXPECT_FLOAT_EQ(rec[37 + 2000], 1.0f);
  // weights: 1 from 500 to 600 nm = 101 points
  EXPECT_NEAR(rec[31], 101 * w * 200 * 3 / 100.0, 1);
  EXPECT_NEAR(rec[32], 7001 * w * 0.1 * 3 * 200 / 100.0 / 683, 1);
  EXPECT_NEAR(rec[33], w * 200 * 3 / 100.0 / 683 * 1000, 0.1);
  // Doubling the time with a linear signal keeps the photometric value.
  std::fill(g.spectrum.begin(), g.spectrum.end(), 2000.0);
  std::vector<float> rec2(7038);
  ASSERT_EQ(e_->GetData(200, 1, 0, 0, 0, rec2.data()), 0);
  EXPECT_FLOAT_EQ(rec2[31], rec[31]);

  // Everything at or below the dark: w = 1, the sums 0, the peak 280 nm.
  ASSERT_EQ(e_->DarkStorage(200, 1, 0), 0);
  std::fill(g.spectrum.begin(), g.spectrum.end(), 1500.0);
  ASSERT_EQ(e_->GetData(200, 1, 0, 0, 0, rec2.data()), 0);
  EXPECT_FLOAT_EQ(rec2[37 + 3000], -250.0f);  // (1500 - 2000) x 0.5 / 1
  EXPECT_EQ(rec2[31], 0.0f);
  EXPECT_EQ(rec2[32], 0.0f);
  EXPECT_FLOAT_EQ(rec2[8], 280.0f);
}

TEST_F(EmissionCore, TargetChromaticity) {
  InitFlat();
  std::fill(g.spectrum.begin(), g.spectrum.end(), 1000.0);
  struct Case {
    float dx, dy, second;
    int calls;
    float dominant;
  };
  const std::vector<Case> cases = {
      {0, 0, 560, 1, 550},          // no offset: one colour call, the library's x, y
      {0.01f, 0, 553.5f, 2, 550},   // moved by more than 3 nm: the first value comes back
      {0, -0.02f, 553.0f, 2, 553},  // by exactly 3 nm: kept
      {0.003f, 0.004f, 548.0f, 2, 548},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    g.colourCalls = 0;
    g.secondDominant = c.second;
    std::vector<float> rec(7038);
    ASSERT_EQ(e_->GetData(100, 1, 0, c.dx, c.dy, rec.data()), 0);
    EXPECT_EQ(g.colourCalls, c.calls);
    EXPECT_EQ(rec[6], c.dominant);
    EXPECT_EQ(rec[0], 0.4f + c.dx);
    EXPECT_EQ(rec[1], 0.38f + c.dy);
    EXPECT_NE(rec[8], 999.0f);
  }
}

TEST_F(EmissionCore, SettingsGoOnlyOnChange) {
  InitFlat();
  g.log.clear();
  ASSERT_EQ(e_->DarkStorage(0, 0, 5), 0);  // the caches start at 0: nothing sent
  EXPECT_EQ(CountPrefix("setTime"), 0);
  EXPECT_EQ(CountPrefix("setAverage"), 0);
  std::vector<float> rec(7038);
  ASSERT_EQ(e_->GetData(100, 2, 5, 0, 0, rec.data()), 0);
  ASSERT_EQ(e_->GetData(100, 2, 5, 0, 0, rec.data()), 0);
  EXPECT_EQ(Count("setTime(100000)"), 1);
  EXPECT_EQ(Count("setAverage(2)"), 1);
  ASSERT_EQ(e_->GetData(12.5f, 2, 5, 0, 0, rec.data()), 0);
  EXPECT_EQ(Count("setTime(12500)"), 1);
  // Calibration sends both whatever the caches hold (here it is refused for a weak signal).
  e_->Calib(12.5f, 2, 5, 0, 2856, 1000, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(Count("setTime(12500)"), 2);
  EXPECT_EQ(Count("setAverage(2)"), 2);
  // A device opened afresh gets its settings again.
  e_->Close();
  ASSERT_EQ(e_->Init(), 0);
  ASSERT_EQ(e_->GetData(12.5f, 2, 5, 0, 0, rec.data()), 0);
  EXPECT_EQ(Count("setTime(12500)"), 3);
}

TEST_F(EmissionCore, AFailingCallWritesNothing) {
  InitFlat();
  std::fill(g.spectrum.begin(), g.spectrum.end(), 500.0);
  ASSERT_EQ(e_->DarkStorage(50, 1, 0), 0);
  for (const char* call : {"setTime", "setAverage", "spectrum"}) {
    SCOPED_TRACE(call);
    g.failing = {call};
    std::vector<float> rec(7038, -7.0f);
    std::vector<int32_t> pix(6145, 77);
    const float t = std::string(call) == "setTime" ? 60.0f : 50.0f;
    const int avg = std::string(call) == "setAverage" ? 3 : 1;
    std::fill(g.spectrum.begin(), g.spectrum.end(), 900.0);
    EXPECT_EQ(e_->GetData(t, avg, 0, 0, 0, rec.data()), -1);
    EXPECT_EQ(e_->GetData3Led(1, t, avg, 0, 0, 0, rec.data(), pix.data()), -1);
    EXPECT_EQ(e_->DarkStorage(t, avg, 0), -1);
    EXPECT_EQ(e_->DarkStorage3Led(2, t, avg, 0, pix.data()), -1);
    EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](float v) { return v == -7.0f; }));
    EXPECT_TRUE(std::all_of(pix.begin(), pix.end(), [](int32_t v) { return v == 77; }));
    EXPECT_EQ(e_->Dark()[100], 500.0);
    EXPECT_EQ(e_->LedDark(2)[100], 0.0);
    g.failing.clear();
  }
}

TEST_F(EmissionCore, LedDarksAndPixelWords) {
  InitFlat();
  std::vector<int32_t> pix(6145, 77);
  for (int led = 0; led < 4; ++led) {
    std::fill(g.spectrum.begin(), g.spectrum.end(), 100.0 * (led + 1));
    ASSERT_EQ(e_->DarkStorage3Led(led, 50, 1, 0, pix.data()), 0);
  }
  EXPECT_EQ(pix[0], 2048);
  EXPECT_FLOAT_EQ(Word(pix.data(), 1 + 10), 303.0f);
  EXPECT_FLOAT_EQ(Word(pix.data(), 2049 + 10), 400.0f);
  EXPECT_EQ(pix[4097], 77);          // the dark export leaves the third block alone
  EXPECT_EQ(e_->Dark()[10], 400.0);  // also kept as the general dark
  EXPECT_EQ(e_->LedDark(1)[10], 200.0);

  // LED 2's dark only; the third block holds the relative spectrum at each pixel, 0 beyond 980 nm.
  std::fill(g.spectrum.begin(), g.spectrum.end(), 1300.0);
  g.coefficients[1] = 0.4;  // pixels from 300 to 1118.8 nm
  ASSERT_EQ(e_->Init(), 0);
  std::vector<float> rec(7038);
  ASSERT_EQ(e_->GetData3Led(2, 50, 1, 0, 0, 0, rec.data(), pix.data()), 0);
  EXPECT_EQ(pix[0], 2048);
  EXPECT_FLOAT_EQ(Word(pix.data(), 2049 + 10), 1000.0f);  // 1300 - LED 2's 300
  EXPECT_FLOAT_EQ(Word(pix.data(), 4097 + 10), 1.0f);
  const int beyond = 1701;  // 980.4 nm
  EXPECT_EQ(Word(pix.data(), 4097 + beyond), 0.0f);
  EXPECT_GT(Word(pix.data(), 4097 + 1699), 0.99f);  // 979.6 nm

  // Index out of range: refused before any device call.
  g.log.clear();
  EXPECT_EQ(e_->DarkStorage3Led(4, 50, 1, 0, pix.data()), -1);
  EXPECT_EQ(e_->GetData3Led(-1, 50, 1, 0, 0, 0, rec.data(), pix.data()), -1);
  EXPECT_TRUE(g.log.empty());
}

TEST_F(EmissionCore, RefusedInputs) {
  InitFlat();
  std::vector<float> rec(7038, -7.0f);
  g.log.clear();
  EXPECT_EQ(e_->GetData(0, 2, 5, 0, 0, rec.data()), -1);  // the sums would divide by 0
  EXPECT_EQ(e_->GetData(-5, 2, 5, 0, 0, rec.data()), -1);
  // Times whose microseconds do not fit the device's 32 bits, or that are no number.
  for (float t : {3e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(e_->GetData(t, 2, 5, 0, 0, rec.data()), -1) << t;
    EXPECT_EQ(e_->DarkStorage(t, 2, 5), -1) << t;
    EXPECT_EQ(e_->Calib(t, 2, 5, 0, 2856, 1000, 0, nullptr, nullptr, nullptr), -1) << t;
  }
  EXPECT_EQ(e_->DarkStorage(-3e6f, 2, 5), -1);
  EXPECT_TRUE(g.log.empty());
  // The SDK reports more pixels than the tables hold, or fewer than two.
  g.reportedCount = 2049;
  EXPECT_EQ(e_->GetData(10, 2, 5, 0, 0, rec.data()), -1);
  EXPECT_EQ(e_->DarkStorage(10, 2, 5), -1);
  g.reportedCount = 1;
  EXPECT_EQ(e_->GetData(10, 2, 5, 0, 0, rec.data()), -1);
  EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](float v) { return v == -7.0f; }));
  g.reportedCount = -1;
  g.pixels = 4096;
  EXPECT_EQ(e_->Init(), -1);
  // A tabulated lamp needs two points.
  float wl[1] = {500}, val[1] = {1};
  g.log.clear();
  EXPECT_EQ(e_->Calib(100, 1, 0, 1, 0, 1000, 1, wl, val, nullptr), -1);
  EXPECT_EQ(e_->Calib(100, 1, 0, 1, 0, 1000, 5, nullptr, nullptr, nullptr), -1);
  EXPECT_TRUE(g.log.empty());
}

TEST_F(EmissionCore, InitFailures) {
  // Missing file: -1, the device open and the tables built.
  fs::remove(dir_ / "Calibration/Cal_standard.vlt");
  EXPECT_EQ(e_->Init(), -1);
  EXPECT_EQ(Count("open()"), 1);
  EXPECT_EQ(Count("pixels(0)") + Count("pixels()"), 1);
  g.failing = {"open"};
  g.log.clear();
  EXPECT_EQ(e_->Init(), -1);
  EXPECT_EQ(CountPrefix("coefficients"), 0);
  g.failing = {"coefficients"};
  EXPECT_EQ(e_->Init(), -1);
  g.failing.clear();

  // A damaged, cut or empty file, or one whose grid does not give the 7001 factor lines, is refused whole: the
  // initialisation fails, the log names the file and the line or the grid, and the calibration held before stays
  // as it was (never a table read in part).
  InitFlat(3);
  ASSERT_TRUE(log_.empty());
  const std::string good = FlatCalibration(5, 0.1f, 80, 2);
  const auto withLine = [&](int line, const std::string& text) {  // line (1-based) replaced
    std::string s = good;
    std::size_t a = 0;
    for (int l = 1; l < line; ++l) a = s.find('\n', a) + 1;
    s.replace(a, s.find('\n', a) - a, text);
    return s;
  };
  const auto upTo = [&](int lines) {  // the first lines only
    std::size_t a = 0;
    for (int l = 0; l < lines; ++l) a = good.find('\n', a) + 1;
    return good.substr(0, a);
  };
  struct Case {
    const char* what;
    std::string text;
    std::string logged;  // in the log after the file's name
  };
  const Case cases[] = {
      {"empty", "", "line 1:"},
      {"garbage", "garbage\r\n\x01\x02\r\n", "line 1:"},
      {"no time", withLine(1, "2856K Tim 80"), "line 1:"},
      {"lamp line", withLine(4, "1000.000  x"), "line 4:"},
      {"cut after 20 factors", upTo(24), "line 25: the file ends after 20 of 7001 factors"},
      {"factor line 1001", withLine(1005, "380.0 abc 1.0"), "line 1005:"},
      {"last factor line", withLine(7005, "980.0"), "line 7005:"},
      {"step 0", "2856K Time:90.00\r\n280.0 980.0 0.000\r\nx\r\n1000.000  1.5\r\n", "gives 0 factor lines"},
      {"step 0.2", FlatCalibration(2, 0.2f), "gives 3501 factor lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InitFlat(3);
    log_.clear();
    WriteCalibration(c.text);
    EXPECT_EQ(e_->Init(), -1);
    EXPECT_TRUE(e_->Calibrated()) << "the calibration held before stays";
    EXPECT_EQ(e_->CalTime(), 100);
    EXPECT_EQ(e_->LampFactor(), 1);
    EXPECT_EQ(e_->Factors()[0], 3);
    EXPECT_EQ(e_->Factors()[20], 3);
    EXPECT_EQ(e_->Factors()[7000], 3);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find("Cal_standard.vlt, "), std::string::npos) << log_[0];
    EXPECT_NE(log_[0].find(c.logged), std::string::npos) << log_[0];
    EXPECT_NE(log_[0].find("refused"), std::string::npos) << log_[0];
  }
  log_.clear();

  // LF line ends and three-digit exponents are read.
  std::string lf = good;
  for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.replace(p, 2, "\n");
  std::size_t at = lf.find("e+00");
  lf.replace(at, 4, "e+000");
  WriteCalibration(lf);
  EXPECT_EQ(e_->Init(), 0);
  EXPECT_EQ(e_->Factors()[0], 5);
  EXPECT_TRUE(log_.empty());
}

TEST_F(EmissionCore, CalibrationLimitsAndFile) {
  InitFlat(7);
  ASSERT_EQ(e_->DarkStorage(100, 1, 0), 0);  // zeros
  struct Case {
    double peak;
    int result;
    const char* message;
  };
  const std::vector<Case> cases = {
      {19999, -1, "请增大积分时间!"}, {60001, -1, "请减小积分时间!"}, {20000, 0, nullptr}, {60000, 0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    messages_.clear();
    fs::remove(dir_ / "Calibration/Cal_standard.vlt");
    for (int i = 0; i < 2048; ++i) g.spectrum[std::size_t(i)] = i < 100 ? 0 : c.peak * (0.5 + 0.5 * (i == 1000));
    const auto before = e_->Factors();
    float raw = -1;
    EXPECT_EQ(e_->Calib(100, 1, 0, 0, 2856, 1000, 0, nullptr, nullptr, &raw), c.result);
    EXPECT_FLOAT_EQ(raw, static_cast<float>(c.peak));
    if (c.message) {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0], c.message);
      EXPECT_EQ(e_->Factors(), before);
      EXPECT_FALSE(fs::exists(dir_ / "Calibration/Cal_standard.vlt"));
    } else {
      EXPECT_TRUE(messages_.empty());
      EXPECT_EQ(e_->Factors()[0], 0.0f);  // 280 nm lies below the first pixel... f[0] = 0: factor 0
    }
  }
  // The file of the last calibration: 7005 CR LF lines in the fixed formats.
  const auto text = kqb::ReadFileBytes(dir_ / "Calibration/Cal_standard.vlt");
  ASSERT_TRUE(text);
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < text->size()) {
    const std::size_t e = text->find("\r\n", p);
    ASSERT_NE(e, std::string::npos);
    lines.push_back(text->substr(p, e - p));
    p = e + 2;
  }
  EXPECT_EQ(text->find('\n'), text->find("\r\n") + 1);
  ASSERT_EQ(lines.size(), 7005u);
  EXPECT_EQ(lines[0], "2856K Time:100.00");
  EXPECT_EQ(lines[1], "280.0 980.0 0.100");
  EXPECT_EQ(lines[2].size(), 16u);
  EXPECT_EQ(lines[2][4], '-');
  EXPECT_EQ(lines[2][10], ',');
  EXPECT_EQ(lines[3].substr(0, 10), "1000.000  ");
  EXPECT_EQ(lines[4], "280.0 0.00000e+00 0.0 ");
  // 300 nm and on: factor = the blackbody / the measured counts, "%.1f %.5e %.1f ".
  EXPECT_EQ(lines[4 + 3000].substr(0, 6), "580.0 ");
  EXPECT_EQ(lines[4 + 3000].back(), ' ');
  EXPECT_EQ(lines[4 + 7000].substr(0, 6), "980.0 ");
  // Read back by Init: the factors as the file holds them.
  const auto inMemory = e_->Factors();
  ASSERT_EQ(e_->Init(), 0);
  for (int k : {0, 1000, 3000, 5000, 7000})
    EXPECT_NEAR(e_->Factors()[std::size_t(k)], inMemory[std::size_t(k)], std::fabs(inMemory[std::size_t(k)]) * 1e-5);
  EXPECT_FLOAT_EQ(e_->CalTime(), 100);

  // Tabulated lamp: interpolated, extrapolated beyond the table.
  for (int i = 0; i < 2048; ++i) g.spectrum[std::size_t(i)] = 40000;
  const float wl[3] = {400, 500, 600}, val[3] = {1, 2, 4};
  ASSERT_EQ(e_->Calib(100, 1, 0, 1, 0, 1000, 3, wl, val, nullptr), 0);
  EXPECT_FLOAT_EQ(e_->Factors()[1500], 1.3f / 40000);  // 430 nm
  EXPECT_FLOAT_EQ(e_->Factors()[4200], 6.0f / 40000);  // 700 nm: 4 + (700 - 600) / 100 x 2
}

TEST_F(EmissionCore, CalibrationWriteFailureKeepsTheNewCalibrationInMemory) {
  InitFlat(7);
  for (int i = 0; i < 2048; ++i) g.spectrum[std::size_t(i)] = 30000;
  fs::remove_all(dir_ / "Calibration");
  std::ofstream(dir_ / "Calibration") << "not a folder";
  EXPECT_EQ(e_->Calib(100, 1, 0, 0, 2856, 1000, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_NE(e_->Factors()[3000], 7.0f);
  EXPECT_EQ(*kqb::ReadFileBytes(dir_ / "Calibration"), "not a folder");
  // A missing folder is created; no temporary file stays behind.
  fs::remove(dir_ / "Calibration");
  EXPECT_EQ(e_->Calib(100, 1, 0, 0, 2856, 1000, 0, nullptr, nullptr, nullptr), 0);
  int entries = 0;
  for (const auto& d : fs::directory_iterator(dir_ / "Calibration")) entries += d.is_regular_file();
  EXPECT_EQ(entries, 1);
}

}  // namespace
