// libSpecalWave.so for its host: shows a new wavelength-offset window. The working directory when the library
// is loaded must hold "Specal.ini" and "Sensitive.txt"; the offset takes effect on measurements only when it is
// also the program's own folder, where the driver reads "Sensitive.txt". With a QApplication in the process the
// call returns at once; without one it runs a local event loop until the window is closed.
// A host that needs both tools in one process loads them with RTLD_LOCAL: their outside libraries share names.
#pragma once

extern "C" void kqbSpecalW(void);
