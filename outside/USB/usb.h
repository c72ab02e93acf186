// The SX-A spectrometer's USB library, as the halvex driver calls it. Our stand-in (libUSB.so) takes its
// frames from the station simulator's socket ($KQB_SIM); with no simulator and no device it reports no device.
#pragma once
#include <cstdint>

#define KQB_USB_API extern "C" __attribute__((visibility("default")))

// Opens the device with the given number; nonzero when it is open.
KQB_USB_API uint8_t USB_OPEN(int32_t device);
// Integration time in ms. Nonzero when the device took it.
KQB_USB_API uint8_t USB_SET_INTE(uint16_t timeMs);
// Number of scans to average. Nonzero when the device took it.
KQB_USB_API uint8_t USB_SET_AVER(int32_t scans);
// Boxcar width. Nonzero when the device took it.
KQB_USB_API uint8_t USB_SET_BOXCAR(int32_t width);
// Reads one spectrum: 2048 pixel values (0 to 4095 counts) into pixels; second receives 2048 doubles the
// device fills for its own use (may be null). Nonzero when a spectrum was read; pixels untouched otherwise.
KQB_USB_API uint8_t USB_READ(double* pixels, double* second);
// Closes the device; true when it is closed (also when none was open).
KQB_USB_API bool USB_CLOSE();
