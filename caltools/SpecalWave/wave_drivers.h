// The driver exports the wavelength-offset tool calls, as a table of functions: the library fills it from the
// linked halvex and leducore, tests from scripted ones.
#pragma once
#include <cstdint>

namespace kqb::specalwave {

struct WaveCalls {
  // halvex: serial spectrometer (types 1, 2)
  int32_t (*SetInteTime)(int32_t port, int32_t timeMs) = nullptr;
  int32_t (*ColorTest)(int32_t port, double* record, double dx, double dy, int32_t windowType,
                       int32_t frameMode) = nullptr;
  int32_t (*GetWaveData)(double* destination) = nullptr;
  // leducore: type 4, times in ms x 1000
  int32_t (*UcoreOpen)() = nullptr;
  int32_t (*ucoreColorTest)(int32_t device, int32_t timeUs, double* record, double dx, double dy,
                            int32_t windowType) = nullptr;
  int32_t (*UcoreGetWaveData)(double* buffer) = nullptr;
};

// The exports of the libraries linked into libSpecalWave.so.
WaveCalls LinkedWaveDrivers();

}  // namespace kqb::specalwave
