// libucore.so: one OmniDriver spectrometer (index 0) behind three plain calls. The caller loads the library by
// name with its working directory at the folder of "leducore.ini" ([USBDataPara] dp_avg, dp_boxcar, dp_tec,
// dp_tecvalue, read at every open).
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
// Filled by OpenUsbGpData.
struct UsbGpInfo {
  int32_t maximumIntensity;  // counts
  int32_t pixelCount;
  int32_t reserved;  // not written
  char name[20];     // zero-terminated, at most 19 characters
  char serial[20];
  double wavelengthCoefficients[6];  // first min(n, 6) of the device's n, the rest 0
};

// Filled by GetUsbGpData: only the slot chosen by the pixel count is written.
struct UsbGpData {
  double slot3648[3648];
  double slot1024[1024];  // 1024 and every pixel count not listed
  double slot1044[1044];
  double slot2048[2048];
  double slot651[651];
  double slot2068[2068];
  double temperature;  // °C
};
#pragma pack(pop)

static_assert(sizeof(UsbGpInfo) == 100);
static_assert(offsetof(UsbGpInfo, maximumIntensity) == 0);
static_assert(offsetof(UsbGpInfo, pixelCount) == 4);
static_assert(offsetof(UsbGpInfo, reserved) == 8);
static_assert(offsetof(UsbGpInfo, name) == 12);
static_assert(offsetof(UsbGpInfo, serial) == 32);
static_assert(offsetof(UsbGpInfo, wavelengthCoefficients) == 52);
static_assert(sizeof(UsbGpData) == 83872);
static_assert(offsetof(UsbGpData, slot3648) == 0);
static_assert(offsetof(UsbGpData, slot1024) == 29184);
static_assert(offsetof(UsbGpData, slot1044) == 37376);
static_assert(offsetof(UsbGpData, slot2048) == 45728);
static_assert(offsetof(UsbGpData, slot651) == 62112);
static_assert(offsetof(UsbGpData, slot2068) == 67320);
static_assert(offsetof(UsbGpData, temperature) == 83864);

extern "C" {
// 1: already open (nothing done); else the number of spectrometers found, <= 0: none (record untouched, nothing
// kept open). -3: the kit raised an error (nothing kept open, record untouched).
int OpenUsbGpData(UsbGpInfo* info);
// -1: not open; 0: a spectrum (and the temperature) taken; -3: the kit raised an error (record untouched).
int GetUsbGpData(int pixelCount, int integrationTime, UsbGpData* data);
// -1: not open; 0: closed; -3: the kit raised an error while closing (the device is released anyway).
int CloseUsbGpData(void);
}
