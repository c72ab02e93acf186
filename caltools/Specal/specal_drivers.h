// The driver exports the wizard calls, as a table of functions: the library fills it from the linked drivers,
// tests from scripted ones.
#pragma once
#include <cstdint>
#include <string>

namespace kqb::specal {

struct DriverCalls {
  // halvex: serial spectrometer (types 1, 2) and SX-A (type 5)
  int32_t (*SetInteTime)(int32_t port, int32_t timeMs) = nullptr;
  int32_t (*ColorTest)(int32_t port, double* record, double dx, double dy, int32_t windowType,
                       int32_t frameMode) = nullptr;
  int32_t (*GetBack)(int32_t port, int32_t timeMs, int32_t frameMode) = nullptr;
  int32_t (*converion)(int32_t port, int32_t lampK, int32_t timeMs, int32_t frameMode) = nullptr;
  int32_t (*usbColorTest)(int32_t device, int32_t timeMs, double* record, double dx, double dy,
                          int32_t windowType) = nullptr;
  int32_t (*usbGetBack)(int32_t timeMs) = nullptr;
  int32_t (*usbconverion)(int32_t lampK, int32_t timeMs) = nullptr;
  // ledtormix: SX-B (type 3)
  int32_t (*tormixopen)() = nullptr;
  int32_t (*tormixColorTest)(int32_t timeMs, double* record, double dx, double dy, int32_t windowType) = nullptr;
  int32_t (*tormixGetBack)(int32_t timeMs) = nullptr;
  int32_t (*tormixconverion)(int32_t lampK, int32_t timeMs) = nullptr;
  // leducorespecal: SX-E (type 4), times in ms x 1000
  int32_t (*UcoreOpen)() = nullptr;
  int32_t (*ucoreColorTest)(int32_t device, int32_t timeUs, double* record, double dx, double dy,
                            int32_t windowType) = nullptr;
  int32_t (*ucoreGetBack)(int32_t timeUs) = nullptr;
  int32_t (*ucoreconverion)(int32_t lampK, int32_t timeUs) = nullptr;
  // Not a driver export: the judgement of the responsivity table the calibration exports wrote beside the
  // program (cal::JudgeResponsivityTable); empty when plausible, else what is wrong. None: not judged.
  std::string (*JudgeTable)() = nullptr;
};

// The exports of the libraries linked into libSpecal.so.
DriverCalls LinkedDrivers();

}  // namespace kqb::specal
