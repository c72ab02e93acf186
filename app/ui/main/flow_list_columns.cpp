#include "app/ui/main/flow_list_columns.h"

#include <QPalette>
#include <QStyledItemDelegate>
#include "app/ui/main/flow_list_model.h"

namespace kqb::ui {

namespace {

class RedTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->palette.setColor(QPalette::Text, Qt::red);
    option->palette.setColor(QPalette::HighlightedText, Qt::red);
  }
};

}  // namespace

void StyleFlowList(FlowListView* list, const QStringList& captions) {
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setAlternatingRowColors(true);
  QPalette pal = list->palette();
  pal.setColor(QPalette::Base, QColor(212, 208, 200));  // rows 0, 2, 4, ...: the system's active-border colour
  pal.setColor(QPalette::AlternateBase, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  list->setPalette(pal);
  list->setHeaderLabels(captions);
  list->setItemDelegateForColumn(1, new RedTextDelegate(list));
}

QStringList FlowListColumnTitles(bool english, const QString& binNameCaption) {
  return {QStringLiteral("  NO"),
          QStringLiteral("Tc(k)"),
          QStringLiteral("△Tc(k)"),
          english ? QStringLiteral("Wd(nm)") : QStringLiteral("λd(nm)"),
          english ? QStringLiteral("Wp(nm)") : QStringLiteral("λp(nm)"),
          english ? QStringLiteral("HW(nm)") : QStringLiteral("△λ"),
          QStringLiteral("CIE-x"),
          QStringLiteral("CIE-y"),
          QStringLiteral("Ra"),
          english ? QStringLiteral("Flux(lm)") : QStringLiteral("фv(lm)"),
          QStringLiteral("R9"),
          QStringLiteral("P(mw)"),
          QStringLiteral("Vf(V)"),
          QStringLiteral("I(mA)"),
          QStringLiteral("P(w)"),
          QStringLiteral("Efficiency(lm/w)"),
          QStringLiteral("SDCM"),
          QStringLiteral("IR(uA)"),
          QStringLiteral("BIN NO."),
          binNameCaption,
          QStringLiteral("Time")};
}

}  // namespace kqb::ui
