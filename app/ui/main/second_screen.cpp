#include "app/ui/main/second_screen.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/engine/map_states.h"
#include "app/ui/common/language_text.h"
#include "app/ui/main/flow_list_columns.h"
#include "app/ui/main/flow_list_model.h"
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

QStringList ColumnTitles(bool english) { return FlowListColumnTitles(english, QStringLiteral("BIN Name")); }

}  // namespace

SecondScreenWindow::SecondScreenWindow(QWidget* parent) : QWidget(parent), cfg_(&ConfigPara), arrays_(&PositionArrays) {
  setObjectName(QStringLiteral("screen1"));
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("KQB7100"));
  resize(1272, 706);  // whole, with its title bar, on a 1366 x 768 station screen with a task bar

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("RzPageControl1"));

  list_ = new FlowListView(tabs_);
  list_->setObjectName(QStringLiteral("lstdata"));
  StyleFlowList(list_, ColumnTitles(false));
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  list_->horizontalHeader()->setMinimumSectionSize(0);
  list_->setColumnWidth(2, 0);  // "△Tc(k)" is hidden by width

  phosphor_ = new PositionMapView(2, MapKind::Phosphor, nullptr, cfg_, arrays_);
  phosphor_->setObjectName(QStringLiteral("ListView1"));
  sorting_ = new PositionMapView(2, MapKind::Sorting, nullptr, cfg_, arrays_);
  sorting_->setObjectName(QStringLiteral("ListView2"));

  tabs_->addTab(list_, QStringLiteral(" 分选流水表"));
  tabs_->addTab(Scrolled(phosphor_, tabs_), QStringLiteral(" 补粉模拟图"));
  tabs_->addTab(Scrolled(sorting_, tabs_), QStringLiteral(" 分光模拟图"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs_);

  popup_ = new QMenu(this);
  phosphorSet_ = popup_->addAction(QStringLiteral("补粉设置"), this, &SecondScreenWindow::phosphorSettingsRequested);
  sortingSet_ = popup_->addAction(QStringLiteral("分选设置"), this, &SecondScreenWindow::sortingSettingsRequested);
  targetingSet_ = popup_->addAction(QStringLiteral("打靶设置"), this, &SecondScreenWindow::targetingSettingsRequested);
  popup_->addSeparator();
  deleteAll_ = popup_->addAction(QStringLiteral("删除全部"), this, &SecondScreenWindow::DeleteAll);
  deleteSelected_ = popup_->addAction(QStringLiteral("删除选中"), this, &SecondScreenWindow::DeleteSelected);
  refresh_ = popup_->addAction(QStringLiteral("刷新"), this, &SecondScreenWindow::Refresh);
  for (QWidget* v : {static_cast<QWidget*>(list_), static_cast<QWidget*>(phosphor_), static_cast<QWidget*>(sorting_)}) {
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this,
            [this, v](const QPoint& pos) { popup_->popup(v->mapToGlobal(pos)); });
  }
}

void SecondScreenWindow::SetData(TConfigPara* cfg, TPositionArrays* arrays) {
  cfg_ = cfg ? cfg : &ConfigPara;
  arrays_ = arrays ? arrays : &PositionArrays;
  phosphor_->SetData(cfg_, arrays_);
  sorting_->SetData(cfg_, arrays_);
}

void SecondScreenWindow::Rebuild() {
  phosphor_->Fill(cfg_->testrow1, cfg_->testnum1);
  sorting_->Fill(cfg_->testrow1, cfg_->testnum1);
}

void SecondScreenWindow::Refresh() {
  if (RefreshStation(*cfg_, *arrays_, MapRefresh::Deputy)) Rebuild();
}

bool SecondScreenWindow::Ask() {
  const QString caption = LangText(&TLanguageSet::TextTip);
  const QString text = LangText(&TLanguageSet::TextDelete);
  if (confirm_) return confirm_(caption, text);
  return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void SecondScreenWindow::DeleteAll() {
  if (!Ask()) return;
  list_->clear();
  cfg_->RunNumber = 0;
}

void SecondScreenWindow::DeleteSelected() {
  if (!Ask()) return;
  list_->RemoveSelectedRows();
}

void SecondScreenWindow::Retranslate(const TLanguageSet& t) {
  const bool english = HoldsEnglishTexts(t);
  list_->setHeaderLabels(ColumnTitles(english));
  list_->setColumnWidth(2, 0);
  tabs_->setTabText(0, QStringLiteral(" ") + LangText(t, &TLanguageSet::TextSortingTable));
  tabs_->setTabText(1, QStringLiteral(" ") + LangText(t, &TLanguageSet::TextPhosphorSupplementSimulatedDiagram));
  tabs_->setTabText(2, QStringLiteral(" ") + LangText(t, &TLanguageSet::TextSortingSimulatedDiagram));
  phosphorSet_->setText(LangText(t, &TLanguageSet::TextPhosphorSupplementSet));
  sortingSet_->setText(LangText(t, &TLanguageSet::TextSortingSet));
  targetingSet_->setText(LangText(t, &TLanguageSet::TextTargetingSet));
  deleteAll_->setText(LangText(t, &TLanguageSet::TextDeleteAll));
  deleteSelected_->setText(LangText(t, &TLanguageSet::TextDeleteSelected));
  refresh_->setText(LangText(t, &TLanguageSet::TextRefresh));
}

void SecondScreenWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous()) return;
  tabs_->setCurrentIndex(1);  // the phosphor map in front when the window opens
  if (cfg_->fu != 0) Refresh();
}

}  // namespace kqb::ui
