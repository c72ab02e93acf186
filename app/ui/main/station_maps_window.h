// Window StationMapsWindow, "KQB-7100补粉/分光模拟图": the main station's phosphor-supplement and sorting maps. Created
// at start and kept for the whole process; shown modeless, hidden when closed.
#pragma once
#include <QWidget>
#include <functional>

#include "app/engine/config.h"
#include "app/engine/language.h"

class QTabWidget;
class QMenu;
class QAction;

namespace kqb::ui {

class PositionMapView;

class StationMapsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit StationMapsWindow(QWidget* parent = nullptr);

  // For tests: other data than the process-wide record and arrays. Call before the window is used.
  void SetData(TConfigPara* cfg, TPositionArrays* arrays);
  // What "复位/停止" does besides the data: the stop request to the running job and clearing TestBusy. The main
  // window installs it ({ RequestStop(); TestBusy = 0; }); without it only the data are reset.
  void SetStopRequest(std::function<void()> stop) { stopRequest_ = std::move(stop); }

  PositionMapView* PhosphorView() const { return phosphor_; }
  PositionMapView* SortingView() const { return sorting_; }
  QTabWidget* Tabs() const { return tabs_; }

  // Rebuilds both maps from the main station's states ([Dian] testrow x testnum cells).
  void Rebuild();
  // "刷新": the main station's values, bins, tested and retest flags and map states are cleared (leakage kept);
  // both maps are rebuilt when zhu != 0. Also runs whenever the window is shown.
  void Refresh();
  // "复位/停止": the stop request, then the main station's retest flags set and values cleared; no redraw.
  void StopReset();

  void Retranslate(const TLanguageSet& texts);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TConfigPara* cfg_;
  TPositionArrays* arrays_;
  QTabWidget* tabs_;
  PositionMapView* phosphor_;
  PositionMapView* sorting_;
  QMenu* popup_;
  QAction* refresh_;
  QAction* stopReset_;
  std::function<void()> stopRequest_;
};

}  // namespace kqb::ui
