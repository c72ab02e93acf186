// The EZ-USB device calls the ledquarnel driver makes: finding the device by the CyUSB driver's interface or by
// its legacy name, opening it, the driver's transfer request and closing it. Our stand-in (libezusb.so) plays the
// device from the station simulator's spectrum service ($KQB_SIM); with no simulator there is no device.
#pragma once
#include <cstdint>

#define KQB_EZUSB_API extern "C" __attribute__((visibility("default")))

// Interface of the CyUSB driver's devices.
#define EZUSB_CYUSB_GUID "{AE18AA60-7F6A-11D4-97DD-00010229B959}"
// Control code of the driver's direct transfer to a non-control endpoint (device type 0x22, function 18,
// neither-buffered method).
#define EZUSB_IOCTL_BULK_TRANSFER 0x0022004Bu
// Handle value of a failed open.
#define EZUSB_INVALID_HANDLE (-1)

// Results of EZUSB_FindInterface.
#define EZUSB_FOUND 0
#define EZUSB_NO_INFO_SET 1   // no device-information set can be had for the interface (no such driver)
#define EZUSB_NO_INTERFACE 2  // the set of present devices holds no interface of that number

// Device path of interface `index` (from 0) among the present devices exposing the interface `guid` (text with
// or without braces, any case), written with its terminating zero into path (pathSize bytes). EZUSB_FOUND, or
// one of the failures above (also EZUSB_NO_INTERFACE when the path does not fit).
KQB_EZUSB_API int32_t EZUSB_FindInterface(const char* guid, int32_t index, char* path, int32_t pathSize);

// Opens a device for reading and writing: a path from EZUSB_FindInterface or a legacy name "\\.\EZUSB-0" to
// "\\.\EZUSB-9". A handle (> 0), or EZUSB_INVALID_HANDLE when there is no such device.
KQB_EZUSB_API int32_t EZUSB_Open(const char* path);

// One device I/O control request on an open handle: the input block (for the bulk transfer: the driver's
// 38-byte single-transfer header, endpoint address at offset 13, then the packet array of an OUT transfer) and
// the data area, sent for an OUT endpoint and filled for an IN endpoint. Nonzero when the request completed;
// *returned (may be null) receives the bytes transferred.
KQB_EZUSB_API int32_t EZUSB_IoControl(int32_t handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                                      uint32_t outLength, uint32_t* returned);

// Closes a handle. Nonzero when it was open.
KQB_EZUSB_API int32_t EZUSB_Close(int32_t handle);
