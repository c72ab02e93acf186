// libSpecal.so for its host: shows a new spectral-calibration wizard window. The working directory when the
// library is loaded must hold "Specal.ini" (and, for the serial and SX-A types, be the program's own folder,
// where the driver keeps "Sensitive.txt" and "Scalib_CIE.txt"). With a QApplication in the process the call
// returns at once; without one it runs a local event loop until the window is closed.
#pragma once

extern "C" void kqbSpecalC(void);
