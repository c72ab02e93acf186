// The drivers' measurement record: 734 doubles (5872 bytes), crossing library boundaries by address.
// ledquarnel appends its 2048-value processed frame (22256 bytes in all).
#pragma once
#include <array>
#include <cstddef>

namespace kqb {

namespace rr {
inline constexpr int kPeak = 0;            // peak wavelength, nm
inline constexpr int kHalfWidth = 1;       // full width at half maximum, nm
inline constexpr int kX = 2;               // CIE 1931 x
inline constexpr int kY = 3;               // CIE 1931 y
inline constexpr int kU = 4;               // CIE 1960 u
inline constexpr int kV = 5;               // CIE 1960 v
inline constexpr int kDominant = 6;        // dominant wavelength, negative: complementary, nm
inline constexpr int kPurity = 7;          // excitation purity (fraction)
inline constexpr int kCct = 8;             // correlated colour temperature, K
inline constexpr int kWindowWeighted = 9;  // weighted wavelength of the window, nm
inline constexpr int kWindowHalfSum = 10;  // half-sum wavelength of the window, nm
inline constexpr int kWindowMax = 11;      // largest 1-nm value in the window
inline constexpr int kRa = 12;             // general colour rendering index
inline constexpr int kInteTime = 13;       // integration time, ms
inline constexpr int kSaturation = 14;     // signal maximum / full-scale count
inline constexpr int kSpectrum = 15;       // 280 nm at 15 ... 980 nm at 715
inline constexpr int kSpectrumCount = 701;
inline constexpr int kSpectrumFirstNm = 280;
inline constexpr int kFlux = 716;       // luminous flux, lm
inline constexpr int kIntensity = 717;  // luminous intensity, mcd
inline constexpr int kPower = 718;      // radiant power, mW
inline constexpr int kR1 = 719;         // R1 .. R15 at 719 .. 733
inline constexpr int kCount = 734;
inline constexpr int kFrameCount = 2048;  // ledquarnel's appended processed frame
}  // namespace rr

struct ResultRecord {
  std::array<double, rr::kCount> v{};

  double& operator[](int i) { return v[static_cast<std::size_t>(i)]; }
  double operator[](int i) const { return v[static_cast<std::size_t>(i)]; }
  double* data() { return v.data(); }
  const double* data() const { return v.data(); }
  // Spectrum value at a whole wavelength from 280 to 980 nm.
  double& SpectrumAt(int nm) { return (*this)[rr::kSpectrum + nm - rr::kSpectrumFirstNm]; }
  double SpectrumAt(int nm) const { return (*this)[rr::kSpectrum + nm - rr::kSpectrumFirstNm]; }
  double& R(int i) { return (*this)[rr::kR1 + i - 1]; }  // R1 .. R15
  double R(int i) const { return (*this)[rr::kR1 + i - 1]; }
};
static_assert(sizeof(ResultRecord) == 5872);
static_assert(alignof(ResultRecord) == alignof(double));

struct QuarnelResultRecord {
  ResultRecord base;
  std::array<double, rr::kFrameCount> frame{};
};
static_assert(sizeof(QuarnelResultRecord) == 22256);
static_assert(offsetof(QuarnelResultRecord, frame) == 5872);

// The largest record a driver writes: the buffer a caller provides for any of them.
inline constexpr std::size_t kLargestRecordBytes = sizeof(QuarnelResultRecord);

}  // namespace kqb
