// The spectrometer types of the station and the library calls each of them is measured through. One table maps a
// type to its acquisition path; the calls themselves sit behind SpectrometerCalls so the acquisition can be driven
// by the linked libraries in the program and by scripted devices in tests.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kqb {

// The single-precision record of the emission spectrometer's adapter: 7038 floats. Elements 0..3 x, y, u, v;
// 4 CCT; 6 dominant wavelength; 7 purity; 8 peak; 9 half width; 11 Ra; 15..29 R1..R15; 30 highest raw count;
// 31 weighted (photometric) sum; 32 radiometric sum / 683; 34..36 grid start, end, step; 37..7037 the relative
// spectrum at 280 + 0.1 k nm.
struct EmissionRecord {
  static constexpr int kCount = 7038;
  static constexpr int kSpectrum = 37;
  std::array<float, kCount> v{};
  float* data() { return v.data(); }
  float& operator[](int i) { return v[static_cast<std::size_t>(i)]; }
  float operator[](int i) const { return v[static_cast<std::size_t>(i)]; }
};
static_assert(sizeof(EmissionRecord) == 28152);

// How a spectrometer type is measured.
enum class AcquisitionPath {
  HalvexSerial,  // types 1..8: halvex serial exports on COM<type>
  Leducore,      // type 9: the OmniDriver-based library leducore
  HalvexUsb,     // type 10: halvex's SX-A export
  Ledtormix,     // type 11
  Ledquarnel,    // type 12
  Emission,      // type 13: the emission spectrometer's adapter
  None,          // any other value: no device
};

AcquisitionPath PathOfType(int type);

// Result of a call whose library is not part of this build yet, or of a type that has no device.
inline constexpr int32_t kDeviceNotAvailable = -1;

// The exports the acquisition calls, with their own argument lists. Every call returns the library's result;
// 0 is success.
class SpectrometerCalls {
 public:
  virtual ~SpectrometerCalls() = default;
  // halvex, serial spectrometer
  virtual int32_t SetInteTime(int32_t port, int32_t timeMs) = 0;
  virtual int32_t ColorTest(int32_t port, double* record, double dx, double dy, int32_t window, int32_t frameMode) = 0;
  virtual int32_t GetBack(int32_t port, int32_t timeMs, int32_t frameMode) = 0;
  // halvex, SX-A
  virtual int32_t usbColorTest(int32_t device, int32_t timeMs, double* record, double dx, double dy,
                               int32_t window) = 0;
  // leducore
  virtual int32_t ucoreGetBack(int32_t device, int32_t timeUs) = 0;
  virtual int32_t ucoreColorTest(int32_t device, int32_t timeUs, double* record, double dx, double dy,
                                 int32_t window) = 0;
  // ledtormix
  virtual int32_t tormixGetBack(int32_t timeMs) = 0;
  virtual int32_t tormixColorTest(int32_t timeMs, double* record, double dx, double dy, int32_t window) = 0;
  // ledquarnel (record: the 22256-byte record)
  virtual int32_t quarnelGetBack(int32_t device, int32_t timeMs) = 0;
  virtual int32_t quarnelColorTest(int32_t device, int32_t timeMs, double* record, double dx, double dy,
                                   int32_t window) = 0;
  // emission spectrometer adapter
  virtual int32_t RQ_Emission_DarkStorage(float timeMs, int32_t avg, int32_t halfWidth) = 0;
  virtual int32_t RQ_Emission_GetData(float timeMs, int32_t avg, int32_t halfWidth, float dx, float dy,
                                      float* record) = 0;
};

// The libraries linked into the program: halvex, leducore, ledtormix, ledquarnel and the emission spectrometer's
// adapter LumivaneEmission (type 13).
SpectrometerCalls& LinkedSpectrometers();

// The opening step of the types that have one (9 leducore, 11 ledtormix, 12 ledquarnel, 13 the emission
// adapter's Init), as the main window takes it when it is shown and the test settings when a type is chosen.
// Types 1 to 8 and 10 have no opening step: OpenLinkedSpectrometer gives kDeviceNotAvailable for them.
bool HasOpeningStep(int type);
int32_t OpenLinkedSpectrometer(int type);
// Whether the opening step's result is a failure: leducore's UcoreOpen returns 0 when it found no device, the
// other libraries 0 when they opened it.
bool LinkedOpenFailed(int type, int32_t result);
// Closes the device of types 9, 11 and 12 (their close results are not used); other types have nothing to close.
void CloseLinkedSpectrometer(int type);

}  // namespace kqb
