// The "88xx" power supplies' library, as the station program calls it. Our stand-in (libM88SCPI.so) speaks SCPI
// over the supply's serial port (commands in m88_commands.h), so it drives a real supply or the station
// simulator's. Numbers are volts and amperes; the port is the n of COMn. Calls made before a successful open, or
// while the supply is silent, do nothing and read 0.
#pragma once
#include <cstdint>

#define KQB_M88_API extern "C" __attribute__((visibility("default")))

// Opens the supply on COM<port> and asks its identity: 0 opened, 1 the port cannot be opened, 2 no answer.
KQB_M88_API int32_t M88_OpenCom(int32_t port);
// 1 remote control from the computer, any other value back to the front panel.
KQB_M88_API void M88ControlMethod(int32_t method);
// Output voltage setting (the voltage limit of a current-driven LED), V.
KQB_M88_API void M88WriteVF(double volts);
// Output current setting, A.
KQB_M88_API void M88WriteMA(double amperes);
// 1 output on, 0 off.
KQB_M88_API void M88OutPutSet(int32_t on);
// Measured output voltage, V; 0 when it cannot be read.
KQB_M88_API double M88ReadVF();
// Output voltage as the supply's own read-back gives it, V; 0 when it cannot be read.
KQB_M88_API double M88ReadOutVF();
