#include "app/ui/sorting/grid_table.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace kqb::ui {

namespace {
const QString kEmpty;
}  // namespace

GridModel::GridModel(int rows, int cols, QObject* parent) : QAbstractTableModel(parent) {
  rows_ = rows < 0 ? 0 : rows;
  cols_ = cols < 0 ? 0 : cols;
  text_.resize(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_));
  readOnly_.resize(text_.size(), 0);
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !Inside(index.row(), index.column())) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return Text(index.row(), index.column());
  return {};
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !Inside(index.row(), index.column())) return false;
  if (Generated(index.row())) Written(index.row()).text[static_cast<std::size_t>(index.column())] = value.toString();
  else text_[At(index.row(), index.column())] = value.toString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

bool GridModel::ReadOnly(int row, int col) const {
  if (!Generated(row)) return readOnly_[At(row, col)] != 0;
  const auto w = written_.find(row - genFirst_);
  if (w != written_.end()) return w->second.readOnly[static_cast<std::size_t>(col)] != 0;
  return static_cast<std::size_t>(col) >= genEditable_.size() || genEditable_[static_cast<std::size_t>(col)] == 0;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !Inside(index.row(), index.column())) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!ReadOnly(index.row(), index.column())) f |= Qt::ItemIsEditable;
  return f;
}

GridModel::WrittenRow& GridModel::Written(int row) {
  const int k = row - genFirst_;
  auto it = written_.find(k);
  if (it != written_.end()) return it->second;
  WrittenRow w;
  w.text.resize(static_cast<std::size_t>(cols_));
  w.readOnly.resize(static_cast<std::size_t>(cols_), 1);
  for (int c = 0; c < cols_; ++c) {
    if (source_) w.text[static_cast<std::size_t>(c)] = source_(static_cast<std::size_t>(k), c);
    w.readOnly[static_cast<std::size_t>(c)] = ReadOnly(row, c) ? 1 : 0;
  }
  return written_.emplace(k, std::move(w)).first->second;
}

void GridModel::ResizeStored(int storedRows, int cols) {
  // Stored rows are those before the generated run, then those after it; only the ones after it come or go.
  storedRows = storedRows < 0 ? 0 : storedRows;
  cols = cols < 0 ? 0 : cols;
  const int oldStored = StoredRows();
  if (cols == cols_) {
    text_.resize(static_cast<std::size_t>(storedRows) * static_cast<std::size_t>(cols));
    readOnly_.resize(text_.size(), 0);
  } else {
    std::vector<QString> text(static_cast<std::size_t>(storedRows) * static_cast<std::size_t>(cols));
    std::vector<std::uint8_t> readOnly(text.size(), 0);
    for (int r = 0; r < storedRows && r < oldStored; ++r)
      for (int c = 0; c < cols && c < cols_; ++c) {
        const std::size_t to =
            static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
        const std::size_t from =
            static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c);
        text[to] = std::move(text_[from]);
        readOnly[to] = readOnly_[from];
      }
    text_ = std::move(text);
    readOnly_ = std::move(readOnly);
    for (auto& [k, w] : written_) {
      w.text.resize(static_cast<std::size_t>(cols));
      w.readOnly.resize(static_cast<std::size_t>(cols), 0);
    }
    cols_ = cols;
  }
  rows_ = storedRows + genCount_;
}

void GridModel::Materialize() {
  if (genCount_ == 0) return;
  std::vector<QString> text;
  std::vector<std::uint8_t> readOnly;
  text.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_));
  readOnly.reserve(text.capacity());
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) {
      text.push_back(Text(r, c));
      readOnly.push_back(ReadOnly(r, c) ? 1 : 0);
    }
  text_ = std::move(text);
  readOnly_ = std::move(readOnly);
  genFirst_ = genCount_ = 0;
  source_ = nullptr;
  genEditable_.clear();
  written_.clear();
}

void GridModel::SetRowCount(int rows) {
  rows = rows < 0 ? 0 : rows;
  if (rows == rows_) return;
  if (batch_ == 0) beginResetModel();
  if (genCount_ > 0 && rows < genFirst_ + genCount_) {
    // Cut into the generated run: it ends at the new last row (or goes when the cut lies before it).
    const int keep = rows > genFirst_ ? rows - genFirst_ : 0;
    for (auto it = written_.begin(); it != written_.end();) it = it->first >= keep ? written_.erase(it) : std::next(it);
    const int before = genFirst_ < rows ? genFirst_ : rows;
    genCount_ = keep;
    if (genCount_ == 0) {
      source_ = nullptr;
      genEditable_.clear();
      genFirst_ = 0;
    }
    ResizeStored(before, cols_);
  } else {
    ResizeStored(rows - genCount_, cols_);
  }
  if (batch_ == 0) endResetModel();
}

void GridModel::SetColumnCount(int cols) {
  if (cols == cols_) return;
  if (batch_ == 0) beginResetModel();
  ResizeStored(StoredRows(), cols);
  if (batch_ == 0) endResetModel();
}

QString GridModel::Text(int row, int col) const {
  if (!Inside(row, col)) return kEmpty;
  if (!Generated(row)) return text_[At(row, col)];
  const auto w = written_.find(row - genFirst_);
  if (w != written_.end()) return w->second.text[static_cast<std::size_t>(col)];
  return source_ ? source_(static_cast<std::size_t>(row - genFirst_), col) : kEmpty;
}

void GridModel::SetText(int row, int col, const QString& text, bool editable) {
  if (!Inside(row, col)) return;
  if (Generated(row)) {
    WrittenRow& w = Written(row);
    w.text[static_cast<std::size_t>(col)] = text;
    w.readOnly[static_cast<std::size_t>(col)] = editable ? 0 : 1;
  } else {
    text_[At(row, col)] = text;
    readOnly_[At(row, col)] = editable ? 0 : 1;
  }
  if (batch_ == 0) {
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i);
  }
}

void GridModel::GenerateRows(int first, int count, CellSource source, std::vector<std::uint8_t> editable) {
  first = first < 0 ? 0 : (first > rows_ ? rows_ : first);
  count = count < 0 ? 0 : count;
  if (batch_ == 0) beginResetModel();
  // Drop everything from first on, then put the run there.
  if (genCount_ > 0 && first <= genFirst_) {
    genFirst_ = genCount_ = 0;
    source_ = nullptr;
    written_.clear();
    ResizeStored(first, cols_);
  } else if (genCount_ > 0) {
    // first lies inside or after the current run: the old run becomes stored rows up to first.
    Materialize();
    ResizeStored(first, cols_);
  } else {
    ResizeStored(first, cols_);
  }
  genFirst_ = first;
  genCount_ = count;
  source_ = count > 0 ? std::move(source) : nullptr;
  genEditable_ = count > 0 ? std::move(editable) : std::vector<std::uint8_t>{};
  written_.clear();
  rows_ = first + count;
  if (batch_ == 0) endResetModel();
}

void GridModel::ClearContents() {
  if (batch_ == 0) beginResetModel();
  for (QString& t : text_) t.clear();
  std::fill(readOnly_.begin(), readOnly_.end(), 0);
  // Generated rows become empty editable rows (still generated, so they cost nothing).
  if (genCount_ > 0) {
    source_ = nullptr;
    genEditable_.assign(static_cast<std::size_t>(cols_), 1);
    written_.clear();
  }
  if (batch_ == 0) endResetModel();
}

void GridModel::InsertRow(int row) {
  if (row < 0 || row > rows_) row = rows_;
  if (genCount_ > 0 && row > genFirst_ && row < genFirst_ + genCount_) Materialize();
  beginInsertRows(QModelIndex(), row, row);
  const bool beforeRun = genCount_ > 0 && row <= genFirst_;
  const auto at =
      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(StoreRow(row)) * static_cast<std::size_t>(cols_));
  text_.insert(text_.begin() + at, static_cast<std::size_t>(cols_), QString());
  readOnly_.insert(readOnly_.begin() + at, static_cast<std::size_t>(cols_), 0);
  if (beforeRun) ++genFirst_;
  ++rows_;
  endInsertRows();
}

void GridModel::RemoveRow(int row) {
  if (row < 0 || row >= rows_) return;
  if (Generated(row)) Materialize();
  beginRemoveRows(QModelIndex(), row, row);
  const bool beforeRun = genCount_ > 0 && row < genFirst_;
  const auto at =
      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(StoreRow(row)) * static_cast<std::size_t>(cols_));
  text_.erase(text_.begin() + at, text_.begin() + at + cols_);
  readOnly_.erase(readOnly_.begin() + at, readOnly_.begin() + at + cols_);
  if (beforeRun) --genFirst_;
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
