// The CH375 USB interface chip's library, as the ledtormix driver calls it (device index first). Our stand-in
// (libCH375DLL.so) plays the SX-B spectrometer behind the chip from the station simulator's socket ($KQB_SIM);
// with no simulator and no device it reports no device.
#pragma once
#include <cstdint>

#define KQB_CH375_API extern "C" __attribute__((visibility("default")))

// Routine called on plug and unplug events of the device (the argument names the event).
using Ch375NotifyRoutine = void (*)(uint32_t event);

// Registers (or, with a null routine, clears) the plug notification of a device. Nonzero on success.
KQB_CH375_API int32_t CH375SetDeviceNotify(uint32_t index, const char* deviceName, Ch375NotifyRoutine routine);
// Opens the device of the given index. A handle greater than 0; 0 or less when there is no device.
KQB_CH375_API intptr_t CH375OpenDevice(uint32_t index);
// Closes the device (nothing when it is not open).
KQB_CH375_API void CH375CloseDevice(uint32_t index);
// Time-outs of the device's write and read transfers in ms. Nonzero when the device is open.
KQB_CH375_API int32_t CH375SetTimeout(uint32_t index, uint32_t writeTimeoutMs, uint32_t readTimeoutMs);
// Buffered upload on (nonzero) or off: the chip collects the device's 64-byte packets in an upload buffer,
// which switching empties. Nonzero when the device is open.
KQB_CH375_API int32_t CH375SetBufUpload(uint32_t index, uint32_t enable);
// Number of whole 64-byte packets waiting in the upload buffer; 0 or less when none (or no device).
KQB_CH375_API int32_t CH375QueryBufUpload(uint32_t index);
// Writes *length bytes to the device. Nonzero when written; *length := bytes written.
KQB_CH375_API int32_t CH375WriteData(uint32_t index, const void* buffer, uint32_t* length);
// Reads up to *length bytes of waiting packets. Nonzero (in the low byte) when something was read;
// *length := bytes read (0 on failure).
KQB_CH375_API int32_t CH375ReadData(uint32_t index, void* buffer, uint32_t* length);
