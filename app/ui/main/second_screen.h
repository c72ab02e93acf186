// Window SecondScreenWindow, "KQB7100": the second screen, the deputy station's flow list and its phosphor-supplement
// and sorting maps.
// Created at start and kept for the whole process; shown modeless (the main window refuses while a run goes),
// hidden when closed. While it is visible, the results of station 2 go to its flow list and maps.
#pragma once
#include <QWidget>
#include <functional>

#include "app/engine/config.h"
#include "app/engine/language.h"

class QTabWidget;
class QMenu;
class QAction;

namespace kqb::ui {

class FlowListView;
class PositionMapView;

class SecondScreenWindow : public QWidget {
  Q_OBJECT
 public:
  explicit SecondScreenWindow(QWidget* parent = nullptr);

  // For tests: other data than the process-wide record and arrays. Call before the window is used.
  void SetData(TConfigPara* cfg, TPositionArrays* arrays);
  // The question of "删除全部" / "删除选中"; true = Yes. The default is a Yes/No box.
  using Confirm = std::function<bool(const QString& caption, const QString& text)>;
  void SetConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

  // The deputy flow list "lstdata": 21 columns ("  NO" caption, then the 20 result columns, "BIN NO.",
  // "BIN Name", "Time"); rows in alternating colours, the "Tc(k)" column in red; "△Tc(k)" has width 0.
  FlowListView* lstdata() const { return list_; }

  PositionMapView* PhosphorView() const { return phosphor_; }
  PositionMapView* SortingView() const { return sorting_; }
  QTabWidget* Tabs() const { return tabs_; }

  // Rebuilds both deputy maps ([Dian] testrow1 x testnum1 cells).
  void Rebuild();
  // "刷新": the deputy's values, bins, tested and retest flags and map states cleared (leakage kept); both maps
  // rebuilt when fu != 0 and the station is 2. Also runs when the window is shown and fu != 0.
  void Refresh();
  // "删除全部": on Yes the list is emptied and RunNumber := 0. "删除选中": on Yes the selected rows go.
  void DeleteAll();
  void DeleteSelected();

  void Retranslate(const TLanguageSet& texts);

 signals:
  // "补粉设置", "分选设置", "打靶设置": the main window checks for a running job, sets TestBusy and opens the dialog.
  void phosphorSettingsRequested();
  void sortingSettingsRequested();
  void targetingSettingsRequested();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool Ask();

  TConfigPara* cfg_;
  TPositionArrays* arrays_;
  QTabWidget* tabs_;
  FlowListView* list_;
  PositionMapView* phosphor_;
  PositionMapView* sorting_;
  QMenu* popup_;
  QAction* phosphorSet_;
  QAction* sortingSet_;
  QAction* targetingSet_;
  QAction* deleteAll_;
  QAction* deleteSelected_;
  QAction* refresh_;
  Confirm confirm_;
};

}  // namespace kqb::ui
