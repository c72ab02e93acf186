// The driver libraries' calibration files: "Sensitive.txt", "Scalib_CIE.txt", the standard-lamp ".kqbsp" file,
// the "time_<ms>.jf" dark files, and the number texts of the settings file. All numbers are locale-independent;
// lines are written with CR LF and read with CR LF or LF.
#pragma once
#include <array>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/numbers.h"

namespace kqb {

// A driver file that is missing, unreadable or holds a line that is not a number. It leaves the colour
// computation and the settings reader; the exports turn it into their failure code.
class DriverFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kPixelCount = 2048;

// "Sensitive.txt": lines 1 to 6 the wavelength polynomial, line 7 the device number, line 8 the full-scale count.
struct SensitiveData {
  std::array<double, 6> coeffs{};  // lambda(n) = c0 + c1 n + ... + c5 n^5
  int deviceId = 0;                // line 7 as an integer (given to the outside USB library)
  std::string deviceText;          // line 7 as it stands, blanks kept: base name of the ".kqbsp" file
  int saturationCount = 0;         // line 8; the default when the file has none; 0 is replaced by 36660
  bool hasSaturationLine = false;

  double Lambda(double n) const {
    const double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n;
    return coeffs[0] + coeffs[1] * n + coeffs[2] * n2 + coeffs[3] * n3 + coeffs[4] * n4 + coeffs[5] * n5;
  }
};

// The wavelength of every pixel 0 to 2048 by one polynomial, as SensitiveData::Lambda gives it, and that
// wavelength rounded to a whole nanometre (halves to even, 0 when not finite) and its 1-nm cell: what the
// colour computation looks up per pixel, taken once per polynomial.
struct WavelengthGrid {
  std::array<double, 6> coeffs{};
  std::array<double, kPixelCount + 1> nm{};
  std::array<long long, kPixelCount + 1> whole{};
  // The 1-nm cell of the wavelength (its integer part) when it lies in 3 to 2040 nm, else -1.
  std::array<int, kPixelCount + 1> cell{};
  // The pixels the tristimulus sums take, in pixel order: the index of the pixel's value, its wavelength
  // interval and its row of the 1931 matching functions (380 to 780 nm). CalcColor builds: value j is pixel
  // j + 2 weighted with lambda(j + 3) - lambda(j + 4) and the row of lambda(j + 4); CalcColorUsb: value r with
  // lambda(r) - lambda(r + 1) and the row of lambda(r).
  struct SumTerm {
    std::size_t value;
    double weight;
    int nm;
  };
  std::vector<SumTerm> sums, sumsUsb;
  bool built = false;

  WavelengthGrid() = default;
  explicit WavelengthGrid(const SensitiveData& sensitive) { Build(sensitive); }
  void Build(const SensitiveData& sensitive);
  // True when the grid is that of the polynomial (a polynomial that is not a number never matches).
  bool Of(const SensitiveData& sensitive) const { return built && coeffs == sensitive.coeffs; }
};

// Reads "Sensitive.txt". readSaturation false: line 8 is neither read nor checked. Throws DriverFileError.
SensitiveData ReadSensitiveFile(const std::filesystem::path& path, bool readSaturation, int saturationDefault);

// "Scalib_CIE.txt": f[n] is the factor of pixel n, n from 1 to 2048; f[0] unused. The lines a 2040-line table
// does not hold (pixels 2041 to 2048) read as 0.
struct ResponsivityTable {
  std::array<double, kPixelCount + 1> f{};
  int lines = 0;  // lines read
};

// Fewest factors a table may hold: the 2040 lines the responsivity calibrations write.
inline constexpr int kMinResponsivityLines = 2040;
// Reads 2040 to 2048 factors; a file with fewer or more, or a line that is not a number, throws DriverFileError
// naming the file and what is wrong.
ResponsivityTable ReadResponsivityFile(const std::filesystem::path& path);

// Writes one factor a line (clamped at 2) with a printf format ("%8.5f", "%.15f", "%.8f"). False on failure;
// the old file is then intact.
bool WriteResponsivityFile(const std::filesystem::path& path, std::span<const double> factors, const char* format);
// The bytes WriteResponsivityFile writes.
std::string FormatResponsivityTable(std::span<const double> factors, const char* format);
// Line format of the standard-lamp calibration's 2048-line "scalib_CIE.txt".
inline constexpr const char* kStandardLampResponsivityFormat = "%.8f";

// The standard-lamp data file "<device text>.kqbsp" (ini form).
struct StandardLampData {
  std::array<double, 6> s{1, 1, 1, 1, 1, 1};   // [Sensitive] s1..s6
  std::array<double, kPixelCount + 1> data{};  // [data]: data[n] = key "n+1", n from 1 to 2048 (default 1)
  int tc = 2856;                               // [condition] tc
};
// "<text>.kqbsp"; the text as read from "Sensitive.txt" (GBK), the name in UTF-8.
std::filesystem::path StandardLampFileName(std::string_view deviceText);
// A file that does not exist, or a section it does not hold, gives the defaults. A section it holds must hold
// every key as a number ([Sensitive] s1 to s6, [data] "2" to "2049"), and the file at least one of the two;
// otherwise DriverFileError naming the file and the key.
StandardLampData ReadStandardLampFile(const std::filesystem::path& path);

// Dark-spectrum files "time_<ms>.jf" (halvex): 2042 lines "0.00000", negatives written as 0.
inline constexpr std::array<int, 9> kDarkFileTimes{10, 25, 50, 100, 200, 400, 800, 1200, 2400};
inline constexpr int kDarkFileLines = 2042;
std::string DarkFileName(int timeMs);  // "time_100.jf"
// The band time whose file stands for an integration time: up to 10 ms 10, 11 to 25 25, ..., above 1200 2400.
int DarkBandTime(int timeMs);
std::string FormatDarkSpectrum(std::span<const double> values);  // the first 2042 values
bool WriteDarkSpectrumFile(const std::filesystem::path& path, std::span<const double> values);

// Factors in the settings file and the [PolyXy] coefficients are written with FormatGeneral15 (platform/numbers).

// [Fct_Std_Xy] text: fields of 7 characters, the first six a number, the seventh a separator; at most 30.
// Throws DriverFileError when a field is not a number; out then holds the values parsed before it.
int ParseFitFields(std::string_view text, std::array<double, 30>& out);

// Lines of a text file with CR LF or LF ends, trailing blank lines dropped. Throws DriverFileError when the
// file cannot be read. At most maxLines lines are returned.
std::vector<std::string> ReadTextLines(const std::filesystem::path& path, std::size_t maxLines);

}  // namespace kqb
