// The export of libSpecalWave.so.
#include <QPointer>
#include <cstdio>

#include "caltools/SpecalWave/wave_window.h"
#include "caltools/common/cal_settings.h"
#include "caltools/common/tool_window.h"
#include "platform/exception_text.h"

namespace {
// The window created last.
QPointer<kqb::specalwave::WaveWindow> g_window;
}  // namespace

extern "C" __attribute__((visibility("default"))) void kqbSpecalW() {
  try {
    if (!kqb::cal::EnsureWidgetApplication()) return;
    auto* w = new kqb::specalwave::WaveWindow(kqb::specalwave::LinkedWaveDrivers(), kqb::cal::SpecalDir());
    g_window = w;
    kqb::cal::ShowToolWindow(w);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kqbSpecalW: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "kqbSpecalW: %s\n", kqb::CurrentExceptionText().c_str());
  }
}
