#include "app/ui/sorting/grid_table.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace kqb::ui {

namespace {
const QString kEmpty;
}  // namespace

GridModel::GridModel(int rows, int cols, QObject* parent) : QAbstractTableModel(parent) { Resize(rows, cols); }

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !Inside(index.row(), index.column())) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return text_[At(index.row(), index.column())];
  return {};
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !Inside(index.row(), index.column())) return false;
  text_[At(index.row(), index.column())] = value.toString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !Inside(index.row(), index.column())) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!readOnly_[At(index.row(), index.column())]) f |= Qt::ItemIsEditable;
  return f;
}

void GridModel::Resize(int rows, int cols) {
  rows = rows < 0 ? 0 : rows;
  cols = cols < 0 ? 0 : cols;
  std::vector<QString> text(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  std::vector<std::uint8_t> readOnly(text.size(), 0);
  for (int r = 0; r < rows && r < rows_; ++r)
    for (int c = 0; c < cols && c < cols_; ++c) {
      const std::size_t to = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
      text[to] = std::move(text_[At(r, c)]);
      readOnly[to] = readOnly_[At(r, c)];
    }
  text_ = std::move(text);
  readOnly_ = std::move(readOnly);
  rows_ = rows;
  cols_ = cols;
}

void GridModel::SetRowCount(int rows) {
  if (rows == rows_) return;
  if (batch_ == 0) beginResetModel();
  if (rows > rows_ && cols_ > 0) {
    // Rows only grow at the end: the cells before stay where they are.
    text_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols_));
    readOnly_.resize(text_.size(), 0);
    rows_ = rows;
  } else {
    Resize(rows, cols_);
  }
  if (batch_ == 0) endResetModel();
}

void GridModel::SetColumnCount(int cols) {
  if (cols == cols_) return;
  if (batch_ == 0) beginResetModel();
  Resize(rows_, cols);
  if (batch_ == 0) endResetModel();
}

const QString& GridModel::Text(int row, int col) const { return Inside(row, col) ? text_[At(row, col)] : kEmpty; }

void GridModel::SetText(int row, int col, const QString& text, bool editable) {
  if (!Inside(row, col)) return;
  text_[At(row, col)] = text;
  readOnly_[At(row, col)] = editable ? 0 : 1;
  if (batch_ == 0) {
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i);
  }
}

void GridModel::ClearContents() {
  if (batch_ == 0) beginResetModel();
  for (QString& t : text_) t.clear();
  std::fill(readOnly_.begin(), readOnly_.end(), 0);
  if (batch_ == 0) endResetModel();
}

void GridModel::InsertRow(int row) {
  if (row < 0 || row > rows_) row = rows_;
  beginInsertRows(QModelIndex(), row, row);
  const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_));
  text_.insert(text_.begin() + at, static_cast<std::size_t>(cols_), QString());
  readOnly_.insert(readOnly_.begin() + at, static_cast<std::size_t>(cols_), 0);
  ++rows_;
  endInsertRows();
}

void GridModel::RemoveRow(int row) {
  if (row < 0 || row >= rows_) return;
  beginRemoveRows(QModelIndex(), row, row);
  const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_));
  text_.erase(text_.begin() + at, text_.begin() + at + cols_);
  readOnly_.erase(readOnly_.begin() + at, readOnly_.begin() + at + cols_);
  --rows_;
  endRemoveRows();
}

void GridModel::BeginBatch() {
  if (batch_++ == 0) beginResetModel();
}

void GridModel::EndBatch() {
  if (--batch_ == 0) endResetModel();
}

GridTable::GridTable(int rows, int cols, QWidget* parent) : QTableView(parent), model_(rows, cols, this) {
  setModel(&model_);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(20);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            if (now.isValid()) emit currentCellChanged(now.row(), now.column());
          });
}

void GridTable::setCurrentCell(int row, int col) { setCurrentIndex(model_.index(row, col)); }

}  // namespace kqb::ui
