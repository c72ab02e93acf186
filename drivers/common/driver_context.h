// The process-wide state of one driver library: what the transports fill, what the colour computation reads
// and corrects, and the contents of the driver files. Each library owns exactly one instance (with internal
// linkage), so the copies of this code in one process never share state.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "drivers/common/driver_files.h"
#include "drivers/common/driver_profile.h"
#include "drivers/common/file_watch.h"

namespace kqb {

// In-memory settings of "<stem>.ini" in DriverDir.
struct DriverSettings {
  // [DINGBIAO]
  float kmlm = 1, kmcd = 1, kmw = 1;         // flux, intensity, power factors
  int mlmtime = 0, mcdtime = 0, mwtime = 0;  // ms at which each factor was taken; 0: the measurement's own time
  // ledquarnel: kmcd11..kmcd14 at [0..3], kmcd21..kmcd24 at [4..7]; the same for mcdtime1N / mcdtime2N.
  std::array<float, 8> kmcdChannel{1, 1, 1, 1, 1, 1, 1, 1};
  std::array<int, 8> mcdtimeChannel{};
  // [<stem>]
  int SetType = 1;             // 1 band correction, 2 fitted correction
  int mtemp = 0;               // noise-floor divisor
  double mprecision = 0.0001;  // ledquarnel: x tolerance of the standard-lamp calibration
  double xPara = 0, yPara = 0;
  // [KBxy_PKT], in the order kx1, bx1, kx2, bx2, kx3, bx3, ky1, by1, ky2, by2, ky3, by3
  std::array<double, 12> band{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  // [Fct_Std_Xy]
  std::array<double, 30> xFct{}, xStd{}, yFct{}, yStd{};
  int fitCount = 0;  // number of values parsed from yStd
  // [PolyXy] x and y as the file holds them ("" when missing): the fitted correction writes only a change.
  std::string polyX, polyY;

  // Index into kmcdChannel / mcdtimeChannel of kmcd<set><n>, set 1 or 2, n 1 to 4.
  static constexpr int ChannelSlot(int set, int n) { return (set - 1) * 4 + (n - 1); }
  double Kx(int band) const { return this->band[static_cast<std::size_t>((band - 1) * 2)]; }
  double Bx(int band) const { return this->band[static_cast<std::size_t>((band - 1) * 2 + 1)]; }
  double Ky(int band) const { return this->band[static_cast<std::size_t>(6 + (band - 1) * 2)]; }
  double By(int band) const { return this->band[static_cast<std::size_t>(6 + (band - 1) * 2 + 1)]; }
};

class DriverContext {
 public:
  using Spectrum = std::array<double, kPixelCount>;

  // profile: the library's main build (its stem and settings-file keys).
  explicit DriverContext(const DriverProfile& profile);

  const DriverProfile& Profile() const { return *profile_; }

  // Load steps of the library: DriverDir := the current directory, the executable's folder, VerifyFlag := 0,
  // the settings file (a damaged one is logged and leaves the defaults or what was read before the fault),
  // backgrounds := 0. Never throws.
  void OnLoad();

  // Reads "<stem>.ini" in DriverDir into Settings. Missing file, section or key: defaults. Throws
  // DriverFileError when a [Fct_Std_Xy] field is not a number (values read before it stay). A file unchanged
  // since the last read is not parsed again.
  void LoadDriverIni();
  // Writes the [DINGBIAO] factors and times (ledquarnel: the channel factors first). False when the file
  // could not be written (logged; the old file is intact).
  bool SaveDriverIni();

  // Files: the settings file and the other DriverDir files, and the files beside the executable.
  std::filesystem::path SettingsPath() const;
  std::filesystem::path InDriverDir(std::string_view name) const;
  std::filesystem::path InExeDir(std::string_view name) const;

  // Background set of a channel code (low four bits 1 to 4; anything else uses set 1). Libraries with one
  // set always get it.
  Spectrum& Background(int channel = 1);
  const Spectrum& Background(int channel = 1) const;
  void ClearBackgrounds();  // InitBack

  // Reads "Sensitive.txt" and "Scalib_CIE.txt" beside the executable into Sensitive and Responsivity, as the
  // given build reads them. Throws DriverFileError; on failure both keep what they held. As the settings file,
  // a file unchanged since the last read is not parsed again.
  void ReadDeviceFiles(const DriverProfile& build);
  // Reads only "Scalib_CIE.txt" beside the executable into Responsivity. Throws DriverFileError.
  void ReadResponsivity();

  // The pixel wavelengths of a polynomial (the grid of the last one asked for is kept).
  const WavelengthGrid& GridFor(const SensitiveData& sensitive);

  // Appends one line to DriverDir/log/<kind>.log (kind 2 "system"). Never throws.
  void WriteLog(std::string_view text, int kind = 2) const;

  // --- state of the library, named as the station software names it ---
  std::filesystem::path DriverDir;  // current directory at load
  std::filesystem::path ExeDir;     // folder of the host executable (tests point it elsewhere)

  Spectrum RawSpectrum{};                        // last frame from the transport, processed in place
  std::array<Spectrum, 4> BackgroundSpectrum{};  // set 0 for one-set libraries; ledquarnel: channel n at n-1
  int KeepBackground = 0;                        // > 0: the next computation stores its frame as the background
  int WindowType = 0;                            // 1: 580-980 nm, 2: 380-780 nm, 3: 280-680 nm
  double XOffset = 0, YOffset = 0;               // caller's addition plus xPara / yPara
  std::uint8_t VerifyFlag = 0;                   // 1 while a Verify export runs: photometric fields are left alone
  Spectrum PixelWavelengths{};                   // index r: wavelength of pixel r (entries 0..2, 2041..2047 stay 0)
  Spectrum PixelSignals{};                       // index r: processed signal plus background of pixel r - 1

  DriverSettings Settings;

  // Device data: read afresh by the builds that read the files at every call; ledquarnel's copies from open.
  SensitiveData Sensitive;
  ResponsivityTable Responsivity;

  // ledquarnel: the processed frame of the last computation (entries 2042..2047 stay 0).
  Spectrum ProcessedFrame{};

  // Chromaticity of the last computation that got that far, and the last dominant-wavelength locus point.
  double LastX = 0, LastY = 0, LastU = 0, LastV = 0;
  double LocusX = 0, LocusY = 0;

 private:
  // The keys of the settings file into s (what LoadDriverIni reads, unconditionally).
  void ParseDriverIni(const std::filesystem::path& path, DriverSettings& s) const;

  const DriverProfile* profile_;

  // The files as last parsed, and the build whose rules the "Sensitive.txt" entry was parsed by.
  ParsedFile<DriverSettings> settingsFile_;
  ParsedFile<SensitiveData> sensitiveFile_;
  ParsedFile<ResponsivityTable> responsivityFile_;
  WavelengthGrid grid_;
  bool sensitiveReadsSaturation_ = false;
  int sensitiveSaturationDefault_ = 0;
};

}  // namespace kqb
