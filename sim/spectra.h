// LED spectra and the spectrometer device model of the station simulator.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kqb::sim {

// Relative spectral power distribution, peak 1 over 280 to 1000 nm.
class Spd {
 public:
  enum class Kind { None, Mono, White, Table, Lamp };

  static Spd None();
  // Gaussian line of the given peak and full width at half maximum (nm).
  static Spd Mono(double peakNm, double fwhmNm);
  // Phosphor-converted white: a blue pump at 450 nm and two phosphor bands, mixed so that the chromaticity lies on
  // the Planckian locus at cctK (CIE 1931). Fails (Kind None, error set) outside 2000 to 12000 K.
  static Spd White(double cctK, std::string* error = nullptr);
  // Incandescent standard lamp: a blackbody at cctK (1000 to 10000 K), normalised to its maximum over 280 to
  // 1100 nm, the range of the simulated detectors. The colour-temperature standard of the calibrations is 2856 K.
  static Spd Lamp(double cctK, std::string* error = nullptr);
  // Table of (wavelength nm, value) points, linearly interpolated, 0 outside; any order, at least two points.
  static Spd Table(std::vector<std::pair<double, double>> points, std::string* error = nullptr);

  Kind kind() const { return kind_; }
  double operator()(double nm) const;  // 0 for None

 private:
  double Raw(double nm) const;
  Kind kind_ = Kind::None;
  double peak_ = 0, fwhm_ = 0;
  double cct_ = 0;               // Lamp
  std::array<double, 3> mix_{};  // White: weights of pump, green and red bands
  std::vector<std::pair<double, double>> table_;
  double scale_ = 1;  // normalises the maximum to 1
};

// Reads a CSV file of wavelength,value lines; lines that do not hold two numbers (a header) are skipped.
bool ReadSpdCsv(const std::string& path, std::vector<std::pair<double, double>>& points, std::string& error);

// CIE 1931 chromaticity of an SPD (380 to 780 nm), for tests and diagnostics.
std::pair<double, double> Chromaticity(const Spd& spd);

// Deterministic noise: splitmix64 with a Box-Muller normal, identical on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed = 1) : state_(seed) {}
  uint64_t Next();
  double Uniform();  // (0, 1)
  double Normal();   // mean 0, sd 1

 private:
  uint64_t state_;
  bool haveSpare_ = false;
  double spare_ = 0;
};

// One spectrometer as the simulator plays it.
struct DeviceModel {
  std::string name = "serial";
  int port = 0;       // COM number of a serial spectrometer; 0: reachable through the spectrum service only
  int pixels = 2048;  // values per frame
  std::array<double, 6> coefficients{1100, -0.4, 0, 0, 0, 0};  // wavelength of element r: sum c_k r^k
  double responsivity = 10000;                      // signal counts at an SPD value of 1, light level 1 and 100 ms
  std::vector<std::pair<double, double>> response;  // optional relative response by wavelength (empty: flat 1)
  double dark = 40000;                              // value of an unlit element
  bool inverted = true;               // value = dark - signal (serial, CH375) or dark + signal (USB types)
  double saturation = 40000;          // largest signal the detector delivers
  double fullscale = 65535;           // values are clamped to 0..fullscale
  double noise = 0;                   // rms of the additive noise per value and scan, counts
  int darkFirst = 12, darkLast = 29;  // elements that never see light (the optical black the drivers read)
  // Elements behind the detector's shield: the dark pixels and the dummy elements around them. A real detector
  // puts unlit dummy elements on both sides of its optical black, so smoothing over neighbours (the USB
  // library's boxcar) takes no light into the dark pixels.
  int shieldFirst = 0, shieldLast = 31;
  int blindFrom = 2042;     // elements from here on carry no signal
  bool timeInFrame = true;  // the value covering element 2046 holds the integration time (serial frame)
  int initialTime = 100;    // integration time the serial spectrometer holds at power-on, ms
  bool expose = true;       // the serial spectrometer answers after its integration time has passed

  double Wavelength(double element) const;
  // Elements of the detector grid: 2048, or the pixel count when that is larger.
  int Elements() const { return pixels > 2048 ? pixels : 2048; }
};

// One frame of `pixels` values for the given light (an SPD scaled by level, or none), integration time and averaging.
std::vector<double> SynthesiseFrame(const DeviceModel& dev, const Spd* light, double level, int timeMs, int averaging,
                                    Rng& rng);

// Serial frame bytes: two header bytes, then each value as a 16-bit big-endian integer.
std::string EncodeSerialFrame(const std::vector<double>& values);

}  // namespace kqb::sim
