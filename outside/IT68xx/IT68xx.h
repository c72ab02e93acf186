// The "IT68xx" power supplies' library, as the station program calls it. Our stand-in (libIT68xx.so) speaks SCPI
// over the supply's serial port (commands in it68xx_commands.h), so it drives a real supply or the station
// simulator's. The current is written in A and read back in mA, as the program uses them; the port is the n of
// COMn. Calls made before a successful open, or while the supply is silent, do nothing and read 0.
#pragma once
#include <cstdint>

#define KQB_IT68XX_API extern "C" __attribute__((visibility("default")))

// Opens the supply on COM<port> and asks its identity: 0 opened, 1 the port cannot be opened, 2 no answer.
KQB_IT68XX_API int32_t IT68xxcomopen(int32_t port);
// 1 remote control from the computer, any other value back to the front panel.
KQB_IT68XX_API void IT68xxControlMethod(int32_t method);
// Over-voltage protection level, V.
KQB_IT68XX_API void IT68xxwriteMaxVF(double volts);
// Output voltage setting, V.
KQB_IT68XX_API void IT68xxwriteVF(double volts);
// Output current setting, A.
KQB_IT68XX_API void IT68xxwritemA(double amperes);
// 1 output on, 0 off.
KQB_IT68XX_API void IT68xxoutputset(int32_t on);
// Measured output voltage, V; 0 when it cannot be read.
KQB_IT68XX_API double IT68xxreadVF();
// Measured output current, mA; 0 when it cannot be read.
KQB_IT68XX_API double IT68xxreadmA();
