#include "app/ui/main/flow_list_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <algorithm>

namespace kqb::ui {

FlowListModel::FlowListModel(QObject* parent) : QAbstractTableModel(parent) {
  QStyle* st = QApplication::style();
  icons_[static_cast<std::size_t>(FlowRowState::Pass)] = st->standardIcon(QStyle::SP_DialogApplyButton);
  icons_[static_cast<std::size_t>(FlowRowState::Reject)] = st->standardIcon(QStyle::SP_DialogCancelButton);
  icons_[static_cast<std::size_t>(FlowRowState::Failed)] = st->standardIcon(QStyle::SP_MessageBoxWarning);
}

int FlowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FlowListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant FlowListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role == Qt::DisplayRole) return Text(index.row(), index.column());
  if (role == Qt::DecorationRole && index.column() == 0) {
    const FlowRowState s = rows_[static_cast<std::size_t>(index.row())].state;
    if (s != FlowRowState::None) return StateIcon(s);
  }
  return {};
}

QVariant FlowListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
    return captions_[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

void FlowListModel::SetCaptions(const QStringList& captions) {
  if (captions.size() != captions_.size()) {
    beginResetModel();
    captions_ = captions;
    endResetModel();
    return;
  }
  captions_ = captions;
  if (!captions_.isEmpty()) emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(captions_.size()) - 1);
}

int FlowListModel::Column(const QString& caption) const { return static_cast<int>(captions_.indexOf(caption)); }

std::uint64_t FlowListModel::InsertTop(const QString& caption, const QStringList& texts) {
  Row r;
  r.handle = next_++;
  r.texts.reserve(caption.size() + 1 + static_cast<qsizetype>(texts.size()) * 8);
  r.texts += caption;
  r.texts += kSeparator;
  for (const QString& t : texts) {
    r.texts += t;
    r.texts += kSeparator;
  }
  ++revision_;
  beginInsertRows(QModelIndex(), 0, 0);
  rows_.push_front(std::move(r));
  endInsertRows();
  return rows_.front().handle;
}

int FlowListModel::RowOf(std::uint64_t handle) const {
  // The handler fills the row it has just put on top; a search is only needed after rows were removed around it.
  if (!rows_.empty() && rows_.front().handle == handle) return 0;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].handle == handle) return static_cast<int>(i);
  return -1;
}

void FlowListModel::AppendTexts(std::uint64_t handle, const QStringList& texts) {
  const int row = RowOf(handle);
  if (row < 0 || texts.isEmpty()) return;
  ++revision_;
  Row& r = rows_[static_cast<std::size_t>(row)];
  const int first = static_cast<int>(r.texts.count(kSeparator));
  for (const QString& t : texts) {
    r.texts += t;
    r.texts += kSeparator;
  }
  r.texts.squeeze();
  const int last = first + static_cast<int>(texts.size()) - 1;
  if (first < columnCount()) emit dataChanged(index(row, first), index(row, std::min(last, columnCount() - 1)));
}

void FlowListModel::SetState(std::uint64_t handle, FlowRowState state) {
  const int row = RowOf(handle);
  if (row < 0) return;
  rows_[static_cast<std::size_t>(row)].state = state;
  emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
}

QString FlowListModel::Text(int row, int col) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || col < 0) return {};
  const QString& t = rows_[static_cast<std::size_t>(row)].texts;
  qsizetype from = 0;
  for (int c = 0; c < col; ++c) {
    from = t.indexOf(kSeparator, from);
    if (from < 0) return {};
    ++from;
  }
  const qsizetype to = t.indexOf(kSeparator, from);
  if (to < 0) return {};
  return t.mid(from, to - from);
}

FlowRowState FlowListModel::State(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return FlowRowState::None;
  return rows_[static_cast<std::size_t>(row)].state;
}

void FlowListModel::Clear() {
  ++revision_;
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  endResetModel();
}

void FlowListModel::RemoveRows(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // From the bottom up, one notice per run of neighbouring rows.
  auto it = rows.rbegin();
  while (it != rows.rend()) {
    const int last = *it;
    if (last < 0 || last >= static_cast<int>(rows_.size())) {
      ++it;
      continue;
    }
    int first = last;
    ++it;
    while (it != rows.rend() && *it == first - 1) first = *it++;
    if (first < 0) first = 0;
    ++revision_;
    beginRemoveRows(QModelIndex(), first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
  }
}

FlowListView::FlowListView(QWidget* parent) : QTableView(parent), model_(this) {
  setModel(&model_);
  setShowGrid(false);
  setWordWrap(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  // One fixed row height: the view never asks the rows for their sizes, so a row on top costs the same at any length.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

std::vector<int> FlowListView::SelectedRows() const {
  std::vector<int> out;
  if (!selectionModel()) return out;
  for (const QModelIndex& i : selectionModel()->selectedRows()) out.push_back(i.row());
  return out;
}

}  // namespace kqb::ui
