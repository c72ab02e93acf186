#include "app/ui/main/station_maps_window.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/engine/map_states.h"
#include "app/ui/common/language_text.h"
#include "app/ui/main/position_maps.h"

namespace kqb::ui {
namespace {

QScrollArea* Scrolled(QWidget* view, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(view);
  return area;
}

}  // namespace

StationMapsWindow::StationMapsWindow(QWidget* parent) : QWidget(parent), cfg_(&ConfigPara), arrays_(&PositionArrays) {
  setObjectName(QStringLiteral("frm_listview"));
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("KQB-7100补粉/分光模拟图"));
  resize(1272, 706);  // whole, with its title bar, on a 1366 x 768 station screen with a task bar

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("RzPageControl1"));
  phosphor_ = new PositionMapView(1, MapKind::Phosphor, nullptr, cfg_, arrays_);
  phosphor_->setObjectName(QStringLiteral("ListView1"));
  sorting_ = new PositionMapView(1, MapKind::Sorting, nullptr, cfg_, arrays_);
  sorting_->setObjectName(QStringLiteral("ListView2"));
  tabs_->addTab(Scrolled(phosphor_, tabs_), QStringLiteral("补粉模拟图"));
  tabs_->addTab(Scrolled(sorting_, tabs_), QStringLiteral("分光模拟图"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs_);

  popup_ = new QMenu(this);
  refresh_ = popup_->addAction(QStringLiteral("刷新"), this, &StationMapsWindow::Refresh);
  stopReset_ = popup_->addAction(QStringLiteral("复位/停止"), this, &StationMapsWindow::StopReset);
  for (QWidget* v : {static_cast<QWidget*>(phosphor_), static_cast<QWidget*>(sorting_)}) {
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this,
            [this, v](const QPoint& pos) { popup_->popup(v->mapToGlobal(pos)); });
  }
}

void StationMapsWindow::SetData(TConfigPara* cfg, TPositionArrays* arrays) {
  cfg_ = cfg ? cfg : &ConfigPara;
  arrays_ = arrays ? arrays : &PositionArrays;
  phosphor_->SetData(cfg_, arrays_);
  sorting_->SetData(cfg_, arrays_);
}

void StationMapsWindow::Rebuild() {
  phosphor_->Fill(cfg_->testrow, cfg_->testnum);
  sorting_->Fill(cfg_->testrow, cfg_->testnum);
}

void StationMapsWindow::Refresh() {
  if (RefreshStation(*cfg_, *arrays_, MapRefresh::MapWindow)) Rebuild();
}

void StationMapsWindow::StopReset() {
  if (stopRequest_) stopRequest_();
  StopResetMainStation(*cfg_, *arrays_);
}

void StationMapsWindow::Retranslate(const TLanguageSet& t) {
  setWindowTitle(QStringLiteral("KQB-7100") + LangText(t, &TLanguageSet::TextPhosphorSupplementSortingDiagram));
  tabs_->setTabText(0, LangText(t, &TLanguageSet::TextPhosphorSupplementSimulatedDiagram));
  tabs_->setTabText(1, LangText(t, &TLanguageSet::TextSortingSimulatedDiagram));
  refresh_->setText(LangText(t, &TLanguageSet::TextRefresh));
  stopReset_->setText(LangText(t, &TLanguageSet::TextStopRestoration));
}

void StationMapsWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Showing the window (not restoring it from the task bar) runs its refresh: the main station's maps start empty.
  if (!e->spontaneous()) Refresh();
}

}  // namespace kqb::ui
