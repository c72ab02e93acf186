// What sets the four builds of the colour computation apart: one constexpr record per build. The common code
// reads these fields and never asks which library it runs in.
//
//   kHalvexSerial  halvex, serial link           CalcColor
//   kHalvexUsb     halvex, outside USB library   CalcColorUsb
//   kLedtormix     ledtormix, CH375 chip         CalcColor
//   kLedquarnel    ledquarnel, EZ-USB endpoints  CalcColor (with a channel code)
//
// Fields may be appended; existing ones keep their meaning.
#pragma once

namespace kqb {

// How the first stage turns the frame into pixel values.
enum class FirstStageKind {
  Smoothed,  // CalcColor: dark level, background, smoothing, noise floor, responsivity, 1-nm accumulation
  Usb        // CalcColorUsb: background first, values under 1 % of the maximum cut, factor 35, no smoothing
};

// Divisor of the saturation ratio (record field 14).
enum class SaturationDivisor {
  SensitiveLine8,     // line 8 of "Sensitive.txt", saturationDefault when the file has no eighth line
  FixedFullScale,     // fixedFullScale, whatever the file says
  FullScaleMinusDark  // fixedFullScale - dark level
};

// Colour temperature of record field 8.
enum class CctMethod {
  McCamy,   // McCamy's formula; the isotherm table only decides the range
  Isotherm  // interpolated between isotherm rows, 0 out of range
};

struct DriverProfile {
  const char* build;  // name of the build, for logs and test names
  const char* stem;   // settings file <stem>.ini and its library section [<stem>]

  // --- first stage ---
  FirstStageKind firstStage;
  bool readsDeviceFilesEachCall;  // "Sensitive.txt" and "Scalib_CIE.txt" from the executable's folder at every
                                  // call; else the copies the library read when the device was opened
  bool readsSaturationLine;       // line 8 of "Sensitive.txt" is read as the full-scale count
  int saturationDefault;          // full-scale count when "Sensitive.txt" has no eighth line
  SaturationDivisor saturationDivisor;
  double fixedFullScale;         // for SaturationDivisor::FixedFullScale and FullScaleMinusDark
  bool invertFrame;              // pixel value = dark level - raw (else raw - dark level)
  bool responsivityOnlyInMode1;  // responsivity applied when the mode is 1 (else: unless the mode is 2)
  int backgroundSets;            // 1, or one per channel (low four bits of the channel code, 1 to 4)
  bool storingPassEnds;          // the background-storing pass ends the computation, record untouched
  bool firstSmoothing;           // 5-point smoothing before the noise floor (else the floor works on raw)
  bool peakInWindowOnly;         // a pixel becomes the peak only when start < wavelength < end
  bool timeFromFrame;            // record field 13 := Round(frame value 2046); else the export puts it there
  bool recordTail;               // the processed frame is appended to the record (fields 734 to 2781)

  // --- later stages (colorimetry, colour rendering, photometry) ---
  CctMethod cct;
  bool bandCorrection;         // SetType 1 band correction on pass 1
  int criSamples;              // test-colour samples computed (15, or 8 giving Ra only)
  bool writesSpecialIndices;   // R1 to R15 into fields 719 to 733
  bool photometry;             // fields 716 to 718
  bool powerIncludesInfrared;  // radiant power sum adds the 781 to 980 nm values
  bool perChannelIntensity;    // intensity factor chosen by the channel code

  // --- driver files ---
  bool channelIntensityKeys;       // [DINGBIAO] kmcd11..kmcd24 / mcdtime11..mcdtime24
  bool precisionKey;               // [<stem>] mprecision
  const char* responsivityFormat;  // line format of "Scalib_CIE.txt" written by the blackbody calibration

  // --- calibrations ---
  bool lmwAddsInfrared;            // the radiant-power read-out adds the 781 to 980 nm values
  bool standardLampLoadsSettings;  // the standard-lamp calibration reads the settings file first

  bool AppliesResponsivity(int mode) const { return responsivityOnlyInMode1 ? mode == 1 : mode != 2; }
};

inline constexpr DriverProfile kHalvexSerial{
    .build = "halvex serial",
    .stem = "halvex",
    .firstStage = FirstStageKind::Smoothed,
    .readsDeviceFilesEachCall = true,
    .readsSaturationLine = true,
    .saturationDefault = 36660,
    .saturationDivisor = SaturationDivisor::SensitiveLine8,
    .fixedFullScale = 0,
    .invertFrame = true,
    .responsivityOnlyInMode1 = true,
    .backgroundSets = 1,
    .storingPassEnds = false,
    .firstSmoothing = true,
    .peakInWindowOnly = false,
    .timeFromFrame = true,
    .recordTail = false,
    .cct = CctMethod::McCamy,
    .bandCorrection = true,
    .criSamples = 15,
    .writesSpecialIndices = true,
    .photometry = true,
    .powerIncludesInfrared = true,
    .perChannelIntensity = false,
    .channelIntensityKeys = false,
    .precisionKey = false,
    .responsivityFormat = "%8.5f",
    .lmwAddsInfrared = true,
    .standardLampLoadsSettings = false,
};

inline constexpr DriverProfile kHalvexUsb{
    .build = "halvex usb",
    .stem = "halvex",
    .firstStage = FirstStageKind::Usb,
    .readsDeviceFilesEachCall = true,
    .readsSaturationLine = false,
    .saturationDefault = 36660,
    .saturationDivisor = SaturationDivisor::FullScaleMinusDark,
    .fixedFullScale = 4095,
    .invertFrame = false,
    .responsivityOnlyInMode1 = false,
    .backgroundSets = 1,
    .storingPassEnds = false,
    .firstSmoothing = false,
    .peakInWindowOnly = false,
    .timeFromFrame = false,
    .recordTail = false,
    .cct = CctMethod::Isotherm,
    .bandCorrection = false,
    .criSamples = 8,
    .writesSpecialIndices = false,
    .photometry = false,
    .powerIncludesInfrared = false,
    .perChannelIntensity = false,
    .channelIntensityKeys = false,
    .precisionKey = false,
    .responsivityFormat = "%8.5f",
    .lmwAddsInfrared = true,
    .standardLampLoadsSettings = false,
};

inline constexpr DriverProfile kLedtormix{
    .build = "ledtormix",
    .stem = "ledtormix",
    .firstStage = FirstStageKind::Smoothed,
    .readsDeviceFilesEachCall = true,
    .readsSaturationLine = true,
    .saturationDefault = 20000,
    .saturationDivisor = SaturationDivisor::SensitiveLine8,
    .fixedFullScale = 0,
    .invertFrame = true,
    .responsivityOnlyInMode1 = true,
    .backgroundSets = 1,
    .storingPassEnds = false,
    .firstSmoothing = true,
    .peakInWindowOnly = true,
    .timeFromFrame = false,
    .recordTail = false,
    .cct = CctMethod::McCamy,
    .bandCorrection = true,
    .criSamples = 15,
    .writesSpecialIndices = true,
    .photometry = true,
    .powerIncludesInfrared = true,
    .perChannelIntensity = false,
    .channelIntensityKeys = false,
    .precisionKey = false,
    .responsivityFormat = "%8.5f",
    .lmwAddsInfrared = false,
    .standardLampLoadsSettings = false,
};

inline constexpr DriverProfile kLedquarnel{
    .build = "ledquarnel",
    .stem = "ledquarnel",
    .firstStage = FirstStageKind::Smoothed,
    .readsDeviceFilesEachCall = false,
    .readsSaturationLine = true,
    .saturationDefault = 36660,
    .saturationDivisor = SaturationDivisor::FixedFullScale,
    .fixedFullScale = 38016,
    .invertFrame = false,
    .responsivityOnlyInMode1 = true,
    .backgroundSets = 4,
    .storingPassEnds = true,
    .firstSmoothing = false,
    .peakInWindowOnly = true,
    .timeFromFrame = false,
    .recordTail = true,
    .cct = CctMethod::McCamy,
    .bandCorrection = true,
    .criSamples = 15,
    .writesSpecialIndices = true,
    .photometry = true,
    .powerIncludesInfrared = false,
    .perChannelIntensity = true,
    .channelIntensityKeys = true,
    .precisionKey = true,
    .responsivityFormat = "%.15f",
    .lmwAddsInfrared = false,
    .standardLampLoadsSettings = true,
};

}  // namespace kqb
