// The windows of the sorting set-up, offscreen: opening the sorting-parameter editor on a combined list of 20 000
// and of 10^6 rows (the grids filled, the window shown and painted; reopened with [SysPara] as the list gives it,
// and opened on a settings file without [SysPara], which the opening writes), and one redraw of the grading
// dialog's view (loci, gamut fill, axes). Targets: 300 ms to open 20 000 rows, 1 s for 10^6, 5 ms a redraw.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <malloc.h>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/binning/bin_model.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/ui/main/flow_list_columns.h"
#include "app/ui/main/flow_list_model.h"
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

// A station folder whose settings file has bins of four quantities: 10 x 10 x tc x ra combinations (20 000 with
// 10 x 20, 10^6 with 100 x 100).
struct Folder {
  fs::path dir = fs::temp_directory_path() / ("kqb_bench_editor_" + std::to_string(::getpid()));
  explicit Folder(int tc = 10, int ra = 20) {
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
    section("SortTc", "T", tc, 2700, 1500.0 / tc);
    section("SortRa", "R", ra, 60, 40.0 / ra);
    SetAppPath(dir);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Opens the editor on tc x ra x 100 combined rows; firstOpening: every iteration starts from the settings file
// without [SysPara] (restored outside the timing), so the opening writes the section for every code.
void OpenSortingEditor(benchmark::State& state, int tc, int ra, bool firstOpening, double targetMs) {
  App();
  Folder folder(tc, ra);
  const fs::path ini = folder.dir / "KQB7100.ini";
  const fs::path pristine = folder.dir / "pristine.ini";
  fs::copy_file(ini, pristine);
  const int rows = 100 * tc * ra;
  TConfigPara cfg;
  cfg.Language = "Chinese";
  cfg.zuhe = 2;
  BinModel bins;
  bins.LoadBinsFromIni(ini, BinOptions{1});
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
  if (!firstOpening) {
    editor.show();  // the first opening writes [SysPara]; the timed ones find it as listed
    QApplication::processEvents();
    editor.hide();
    QApplication::processEvents();
  }
  for (auto _ : state) {
    if (firstOpening) {
      state.PauseTiming();
      fs::copy_file(pristine, ini, fs::copy_options::overwrite_existing);
      state.ResumeTiming();
    }
    editor.show();  // runs FormShow: the grids from the bins
    QApplication::processEvents();
    state.PauseTiming();
    if (editor.SGrid1->rowCount() != rows + 2 || bins.SysParaKeys().size() != static_cast<size_t>(rows)) {
      state.SkipWithError("the combined list or [SysPara] was not complete");
      return;
    }
    editor.hide();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
  state.counters["target_ms"] = targetMs;
}

void BM_Editor_OpenSortingEditor20000(benchmark::State& state) { OpenSortingEditor(state, 10, 20, false, 300); }
BENCHMARK(BM_Editor_OpenSortingEditor20000)->Unit(benchmark::kMillisecond);
void BM_Editor_OpenSortingEditor1000000(benchmark::State& state) { OpenSortingEditor(state, 100, 100, false, 1000); }
BENCHMARK(BM_Editor_OpenSortingEditor1000000)->Unit(benchmark::kMillisecond);
void BM_Editor_FirstOpeningSortingEditor1000000(benchmark::State& state) {
  OpenSortingEditor(state, 100, 100, true, 1000);
}
BENCHMARK(BM_Editor_FirstOpeningSortingEditor1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The flow list as the result handler fills it: a row of 17 texts on top, then the bin number, name and time, then
// the state image; the view shown (state.range(1) = 1) or hidden, the list already holding state.range(0) rows
// (the row put on top is taken away again outside the timing, so the length stays). Counter bytes_per_row: the
// heap the rows took while the list was filled, per row. Targets: the same at 100 and at 100,000 rows; 1 ms a row
// hidden; shown, 5 ms with the repaint of every visible row, which the user-interface thread does while the job
// waits for the next LED.
void BM_FlowList_InsertTop(benchmark::State& state) {
  App();
  const int rows = static_cast<int>(state.range(0));
  const bool shown = state.range(1) != 0;
  FlowListView view;
  StyleFlowList(&view, FlowListColumnTitles(false, QStringLiteral("BIN name")));
  view.resize(1200, 500);
  const QStringList texts = {"5012", "12",     "455.3", "452.1",  "21.4",  "0.3312", "0.3401", "82.1", "105.233",
                             "12.0", "300.00", "3.112", "350.00", "1.089", "96.63",  "2.31",   "0.05"};
  const QStringList bin = {"17", "V2L3T5R1", "27-01-05 04:59:12"};
  const std::size_t heapBefore = mallinfo2().uordblks;
  for (int i = 0; i < rows; ++i) {
    const auto h = view.Model().InsertTop(QStringLiteral("%1_%2").arg(i / 20 + 1).arg(i % 20 + 1), texts);
    view.Model().AppendTexts(h, bin);
    view.Model().SetState(h, i % 3 ? FlowRowState::Pass : FlowRowState::Reject);
  }
  const std::size_t heapAfter = mallinfo2().uordblks;
  if (shown) view.show();
  QApplication::processEvents();
  for (auto _ : state) {
    const auto h = view.Model().InsertTop(QStringLiteral("99_1"), texts);
    view.Model().AppendTexts(h, bin);
    view.Model().SetState(h, FlowRowState::Pass);
    QApplication::processEvents();  // the view takes the row in (and paints it when shown)
    state.PauseTiming();
    view.Model().RemoveRows({0});
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["bytes_per_row"] = rows > 0 ? static_cast<double>(heapAfter - heapBefore) / rows : 0;
  state.counters["target_us"] = shown ? 5000 : 1000;
}
BENCHMARK(BM_FlowList_InsertTop)
    ->ArgsProduct({{100, 100000}, {1, 0}})
    ->ArgNames({"rows", "shown"})
    ->Unit(benchmark::kMicrosecond);

// The grading dialog on the whole diagram, loci and gamut fill on, as the operator opens it.
struct GradingViewSetup {
  explicit GradingViewSetup(int flowRows = 0) {
    // The flow list as the station leaves it: flowRows rows of points spread over the diagram's white region.
    flow.SetCaptions(FlowListColumnTitles(false, QStringLiteral("BIN name")));
    for (int i = 0; i < flowRows; ++i) {
      const double x = 0.30 + 0.1 * ((i * 7919) % 1000) / 1000.0, y = 0.30 + 0.1 * ((i * 104729) % 1000) / 1000.0;
      flow.InsertTop(QStringLiteral("1_%1").arg(i % 20 + 1),
                     {"5012", "12", "455.3", "452.1", "21.4", QString::number(x, 'f', 4), QString::number(y, 'f', 4)});
    }
    cfg.Language = "Chinese";
    cfg.tempdb = 1;
    lang.LoadChineseTexts();
    GradingDialog::Wiring w;
    w.bins = &bins;
    w.cfg = &cfg;
    w.range = &range;
    w.lang = &lang;
    w.flowPoints = [this] { return FlowListChromaticity(&flow); };
    w.flowRevision = [this] { return flow.Revision(); };
    w.redrawZoom = [](TCoordRange&) {};
    dialog.Attach(w);
    dialog.FormShow();
    for (QCheckBox* box : {dialog.cb1, dialog.cb2, dialog.cb3}) box->setChecked(true);
  }
  bool app = (App(), true);  // the application before any widget
  FlowListModel flow;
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

// A corner typed while the flow list holds state.range(0) rows: the view redrawn (window unchanged), the
// preview's crosses of every row, the target outline. Target 5 ms at 100,000 rows.
void BM_Editor_GradingCornerEdit(benchmark::State& state) {
  GradingViewSetup v(static_cast<int>(state.range(0)));
  v.dialog.Edit1Change();  // the first drawing of the window and of the crosses
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    v.dialog.cornerX[1]->setText(odd ? QStringLiteral("0.1000") : QStringLiteral("0.0000"));  // runs Edit1Change
    benchmark::DoNotOptimize(v.dialog.Image1);
  }
  state.counters["target_ms"] = 5;
}
BENCHMARK(BM_Editor_GradingCornerEdit)->Arg(10000)->Arg(100000)->ArgName("rows")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
