// The windows of the sorting set-up, offscreen: opening the sorting-parameter editor on a combined list of 20 000
// rows (the grids filled, the window shown and painted), and one redraw of the grading dialog's view (loci, gamut
// fill, axes). Targets: 300 ms to open, 5 ms a redraw.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/binning/bin_model.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/ui/sorting/exchange_format_dialog.h"
#include "app/ui/sorting/grading_dialog.h"
#include "app/ui/sorting/grid_table.h"
#include "app/ui/sorting/sorting_editor.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace kqb;
using namespace kqb::ui;

namespace {

QApplication& App() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "bench_editor";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// A station folder whose settings file has bins of four quantities: 10 x 10 x 10 x 20 = 20 000 combinations.
struct Folder {
  fs::path dir = fs::temp_directory_path() / ("kqb_bench_editor_" + std::to_string(::getpid()));
  Folder() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream ini(dir / "KQB7100.ini", std::ios::binary);
    ini << "[Dian]\r\nzuhe=2\r\ntempdb=1\r\n";
    auto section = [&](const char* name, const char* prefix, int n, double first, double width) {
      ini << "[" << name << "]\r\n";
      for (int i = 0; i < n; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%s%d=%.2f,%.2f,\r\n", prefix, i, first + i * width, first + (i + 1) * width);
        ini << line;
      }
    };
    section("SortVF", "V", 10, 2.8, 0.1);
    section("Sortlm", "L", 10, 80, 5);
    section("SortTc", "T", 10, 2700, 150);
    section("SortRa", "R", 20, 60, 2);
    SetAppPath(dir);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_Editor_OpenSortingEditor20000(benchmark::State& state) {
  App();
  Folder folder;
  TConfigPara cfg;
  cfg.Language = "Chinese";
  cfg.zuhe = 2;
  BinModel bins;
  bins.LoadBinsFromIni(folder.dir / "KQB7100.ini", BinOptions{1});
  TLanguageSet lang;
  lang.LoadChineseTexts();
  ExchangeFormatDialog form5;
  form5.Attach(&cfg, &lang);
  SortingEditor editor;
  editor.Attach({&bins, &cfg, &form5, &lang});
  SortingEditor::Prompts prompts;
  prompts.warn = [](const QString&, const QString&) {};
  prompts.info = [](const QString&, const QString&) {};
  editor.SetPrompts(prompts);
  for (auto _ : state) {
    editor.show();  // runs FormShow: the grids from the bins
    QApplication::processEvents();
    state.PauseTiming();
    if (editor.SGrid1->rowCount() != 20002) {
      state.SkipWithError("the combined list was not shown");
      return;
    }
    editor.hide();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows"] = editor.SGrid1->rowCount() - 2;
  state.counters["target_ms"] = 300;
}
BENCHMARK(BM_Editor_OpenSortingEditor20000)->Unit(benchmark::kMillisecond);

// The grading dialog on the whole diagram, loci and gamut fill on, as the operator opens it.
struct GradingViewSetup {
  GradingViewSetup() {
    cfg.Language = "Chinese";
    cfg.tempdb = 1;
    lang.LoadChineseTexts();
    GradingDialog::Wiring w;
    w.bins = &bins;
    w.cfg = &cfg;
    w.range = &range;
    w.lang = &lang;
    w.flowPoints = [] { return std::vector<std::pair<QString, QString>>{}; };
    w.redrawZoom = [](TCoordRange&) {};
    dialog.Attach(w);
    dialog.FormShow();
    for (QCheckBox* box : {dialog.cb1, dialog.cb2, dialog.cb3}) box->setChecked(true);
  }
  bool app = (App(), true);  // the application before any widget
  Folder folder;
  TConfigPara cfg;
  TCoordRange range{0, 0.8, 0, 0.9};
  TLanguageSet lang;
  BinModel bins;
  GradingDialog dialog;
};

void BM_Editor_RedrawGradingView(benchmark::State& state) {
  GradingViewSetup v;
  v.dialog.DrawGradingDiagram();  // the window's first drawing
  for (auto _ : state) {
    v.dialog.DrawGradingDiagram();
    benchmark::DoNotOptimize(v.dialog.Image1);
  }
  state.counters["target_ms"] = 5;
}
BENCHMARK(BM_Editor_RedrawGradingView)->Unit(benchmark::kMillisecond);

// A redraw after the window moved (zoom, a new range typed): the gamut fill is drawn afresh every time.
void BM_Editor_RedrawGradingViewNewWindow(benchmark::State& state) {
  GradingViewSetup v;
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    v.range.xmax = wide ? 0.8f : 0.75f;
    v.range.ymax = wide ? 0.9f : 0.85f;
    v.dialog.DrawGradingDiagram();
    benchmark::DoNotOptimize(v.dialog.Image1);
  }
  state.counters["target_ms"] = 5;
}
BENCHMARK(BM_Editor_RedrawGradingViewNewWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
