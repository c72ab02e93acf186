// A grid of text cells for the sorting-parameter editor: a table view over a model that holds the cells as plain
// strings (no item object or signal per cell). It offers the few calls of a string grid the editor makes: row and
// column counts, cell text with a read-only mark, clearing, the current cell, and inserting and removing rows.
// A run of rows may be generated: its cells come from a function until one of the row's cells is written, so a
// grid of a million combined bins costs memory for the rows written, not for the rows listed.
#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kqb::ui {

class GridModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit GridModel(int rows, int cols, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetRowCount(int rows);  // new rows are empty and editable
  void SetColumnCount(int cols);
  QString Text(int row, int col) const;
  // Outside the grid: nothing.
  void SetText(int row, int col, const QString& text, bool editable);
  void ClearContents();  // every cell empty and editable; the size stays
  void InsertRow(int row);
  void RemoveRow(int row);

  // Text of cell (index, col) of a generated row, index counted from the run's first row.
  using CellSource = std::function<QString(std::size_t index, int col)>;
  // The rows from first on are replaced by count generated rows (the rows before first stay); editable[c] says
  // whether column c of a generated row may be edited. The source is asked only for rows shown or read.
  void GenerateRows(int first, int count, CellSource source, std::vector<std::uint8_t> editable);
  int GeneratedRowCount() const { return genCount_; }

  // Many cell writes at once: the views hear of them once, when the outermost batch ends.
  void BeginBatch();
  void EndBatch();

 private:
  struct WrittenRow {
    std::vector<QString> text;
    std::vector<std::uint8_t> readOnly;
  };
  bool Generated(int row) const { return genCount_ > 0 && row >= genFirst_ && row < genFirst_ + genCount_; }
  // Stored row of a row outside the generated run.
  int StoreRow(int row) const { return genCount_ > 0 && row >= genFirst_ + genCount_ ? row - genCount_ : row; }
  std::size_t At(int row, int col) const {
    return static_cast<std::size_t>(StoreRow(row)) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
  }
  int StoredRows() const { return rows_ - genCount_; }
  bool Inside(int row, int col) const { return row >= 0 && col >= 0 && row < rows_ && col < cols_; }
  bool ReadOnly(int row, int col) const;
  WrittenRow& Written(int row);  // the generated row's cells, made writable
  void ResizeStored(int storedRows, int cols);
  void Materialize();  // the generated run becomes stored rows

  int rows_ = 0, cols_ = 0;
  std::vector<QString> text_;  // stored rows, row-major
  std::vector<std::uint8_t> readOnly_;
  int genFirst_ = 0, genCount_ = 0;
  CellSource source_;
  std::vector<std::uint8_t> genEditable_;
  std::unordered_map<int, WrittenRow> written_;  // by index in the run
  int batch_ = 0;
};

class GridTable final : public QTableView {
  Q_OBJECT
 public:
  GridTable(int rows, int cols, QWidget* parent = nullptr);

  GridModel& Model() { return model_; }
  const GridModel& Model() const { return model_; }
  int rowCount() const { return model_.rowCount(); }
  int columnCount() const { return model_.columnCount(); }
  void setRowCount(int rows) { model_.SetRowCount(rows); }
  void setColumnCount(int cols) { model_.SetColumnCount(cols); }
  void clearContents() { model_.ClearContents(); }
  void setCurrentCell(int row, int col);
  int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

  // A batch of writes with one notice of the views at its end.
  class Batch {
   public:
    explicit Batch(GridTable* t) : m_(t->model_) { m_.BeginBatch(); }
    ~Batch() { m_.EndBatch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    GridModel& m_;
  };

 signals:
  void currentCellChanged(int row, int col);

 private:
  GridModel model_;
};

}  // namespace kqb::ui
