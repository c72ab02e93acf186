// The "IT62xx" power supplies' library, as the station program calls it. Our stand-in (libIT6200.so) speaks SCPI
// over the supply's serial port (commands in it6200_commands.h), so it drives a real supply or the station
// simulator's. Currents are written in mA and read back in A, as the program uses them; the port is the n of
// COMn. Calls made before a successful open, or while the supply is silent, do nothing and read 0.
#pragma once
#include <cstdint>

#define KQB_IT6200_API extern "C" __attribute__((visibility("default")))

// Opens the supply on COM<port> and asks its identity: 0 opened, 1 the port cannot be opened, 2 no answer.
KQB_IT6200_API int32_t IT6200comopen(int32_t port);
// 1 remote control from the computer, any other value back to the front panel.
KQB_IT6200_API void IT6200ControlMethod(int32_t method);
// Upper limit of the voltage setting, V.
KQB_IT6200_API void IT6200writeMaxVF(double volts);
// Upper limit of the current setting, mA.
KQB_IT6200_API void IT6200writeMaxmA(double milliamperes);
// Output voltage setting, V.
KQB_IT6200_API void IT6200writeVF(double volts);
// Output current setting, mA.
KQB_IT6200_API void IT6200writemA(double milliamperes);
// 1 output on, 0 off.
KQB_IT6200_API void IT6200outputset(int32_t on);
// Measured output voltage, V; 0 when it cannot be read.
KQB_IT6200_API double IT6200readVf();
// Measured output current in A, whatever the name says (the caller scales it to mA); 0 when it cannot be read.
KQB_IT6200_API double IT6200readmA();
