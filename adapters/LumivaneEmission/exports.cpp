// The seven exports over one process-wide adapter bound to the Lumivane SDK and the colour library.
#include <cstdlib>
#include <exception>
#include <string>

#include "adapters/LumivaneEmission/LumivaneEmission.h"
#include "adapters/LumivaneEmission/emission_core.h"
#include "adapters/LumivaneEmission/message_box.h"
#include "outside/lumivane/lumivane.h"
#include "outside/vlt/vlt.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"
#include "platform/paths.h"

#define EMISSION_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using kqb::emission::Emission;

// The folder of the running program's executable; KQB_EMISSION_DIR stands in for it when set (tests, demos).
std::filesystem::path ModuleDir() {
  const char* d = std::getenv("KQB_EMISSION_DIR");
  if (d && *d) return d;
  return kqb::ExeDir();
}

Emission& Adapter() {
  static Emission e(
      kqb::emission::Sdk{&LMV_OpenSpectrometers, &LMV_CloseSpectrometers, &LMV_GetWavelengthCalibrationCoefficients,
                         &LMV_GetSpectrometerPixelsNumber, &LMV_SetIntegrationTime, &LMV_SetAverageTimes,
                         &LMV_GetSpectum, &LMV_NonlinearCalibration},
      kqb::emission::ColourLib{&VLT_Ord3_ColorPara, &VLT_Ord4_Weight}, &ModuleDir);
  static const bool wired = (e.SetNotifier(&kqb::emission::ShowMessageBox), true);
  (void)wired;
  return e;
}

template <class Body>
int Guarded(const char* where, Body&& body) noexcept {
  try {
    return body(Adapter());
  } catch (...) {
    try {
      kqb::DebugOutput(std::string("LumivaneEmission ") + where + ": " + kqb::CurrentExceptionText());
    } catch (...) {
      // Building the line failed (memory): nowhere left to tell it; the export still returns -3.
    }
  }
  return -3;
}

}  // namespace

EMISSION_EXPORT int RQ_Emission_Init(void) {
  return Guarded("RQ_Emission_Init", [](Emission& e) { return e.Init(); });
}

EMISSION_EXPORT int RQ_Emission_Close(void) {
  return Guarded("RQ_Emission_Close", [](Emission& e) { return e.Close(); });
}

EMISSION_EXPORT int RQ_Emission_DarkStorage(float t, int avg, int hw) {
  return Guarded("RQ_Emission_DarkStorage", [&](Emission& e) { return e.DarkStorage(t, avg, hw); });
}

EMISSION_EXPORT int RQ_Emission_GetData(float t, int avg, int hw, float dx, float dy, float* record) {
  return Guarded("RQ_Emission_GetData", [&](Emission& e) { return e.GetData(t, avg, hw, dx, dy, record); });
}

EMISSION_EXPORT int RQ_Emission_DarkStorage_3LED(int led, float t, int avg, int hw, int32_t* pixels) {
  return Guarded("RQ_Emission_DarkStorage_3LED",
                 [&](Emission& e) { return e.DarkStorage3Led(led, t, avg, hw, pixels); });
}

EMISSION_EXPORT int RQ_Emission_GetData_3LED(int led, float t, int avg, int hw, float dx, float dy, float* record,
                                             int32_t* pixels) {
  return Guarded("RQ_Emission_GetData_3LED",
                 [&](Emission& e) { return e.GetData3Led(led, t, avg, hw, dx, dy, record, pixels); });
}

EMISSION_EXPORT int RQ_Emission_Calib(float t, int avg, int hw, int mode, float lampCct, float lampValue, int count,
                                      const float* tabWl, const float* tabVal, float* rawPeak) {
  return Guarded("RQ_Emission_Calib", [&](Emission& e) {
    return e.Calib(t, avg, hw, mode, lampCct, lampValue, count, tabWl, tabVal, rawPeak);
  });
}
