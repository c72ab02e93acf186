// The export of libSpecal.so.
#include <QPointer>
#include <cstdio>

#include "caltools/Specal/specal_window.h"
#include "caltools/common/cal_settings.h"
#include "caltools/common/tool_window.h"
#include "platform/exception_text.h"

namespace {
// The window created last.
QPointer<kqb::specal::SpecalWindow> g_window;
}  // namespace

extern "C" __attribute__((visibility("default"))) void kqbSpecalC() {
  try {
    if (!kqb::cal::EnsureWidgetApplication()) return;
    auto* w = new kqb::specal::SpecalWindow(kqb::specal::LinkedDrivers(), kqb::cal::SpecalDir());
    g_window = w;
    kqb::cal::ShowToolWindow(w);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kqbSpecalC: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "kqbSpecalC: %s\n", kqb::CurrentExceptionText().c_str());
  }
}
