// The flow list ("lstdata"): one row per measured LED, the newest on top, as a model and a report-style view.
// A row keeps its texts in one string and its sorting state as a number; the state images are made once per list
// and shared by every row, so a shift of rows costs a few hundred bytes a row. A row goes in at the top in
// constant time whatever the length of the list (the rows are a deque, newest first, and the view's rows have one
// fixed height).
#pragma once
#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace kqb::ui {

// What a row's state image says: none yet, pass, reject, or a measurement that failed.
enum class FlowRowState : std::uint8_t { None = 0, Pass = 1, Reject = 2, Failed = 3 };

class FlowListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FlowListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetCaptions(const QStringList& captions);  // the column count follows the captions
  const QStringList& Captions() const { return captions_; }
  int Column(const QString& caption) const;  // -1: no such column

  // A new row at the top: column 0 the caption, then the texts; returns the row's handle for the calls below.
  std::uint64_t InsertTop(const QString& caption, const QStringList& texts);
  // Texts appended after the row's last text; the state of the row. A handle whose row is gone does nothing.
  void AppendTexts(std::uint64_t handle, const QStringList& texts);
  void SetState(std::uint64_t handle, FlowRowState state);

  QString Text(int row, int col) const;  // "" outside the rows or the row's texts
  FlowRowState State(int row) const;
  const QIcon& StateIcon(FlowRowState state) const { return icons_[static_cast<std::size_t>(state)]; }

  void Clear();
  void RemoveRows(std::vector<int> rows);  // any order, duplicates ignored
  // Changes with every change of the rows or their texts (for views that keep what they drew of the list).
  std::uint64_t Revision() const { return revision_; }

 private:
  struct Row {
    QString texts;  // the cells, each followed by the separator
    std::uint64_t handle = 0;
    FlowRowState state = FlowRowState::None;
  };
  static constexpr QChar kSeparator = QChar(0x1F);
  int RowOf(std::uint64_t handle) const;  // -1: gone

  QStringList captions_;
  std::deque<Row> rows_;  // newest first
  std::uint64_t next_ = 1;
  std::uint64_t revision_ = 0;
  std::array<QIcon, 4> icons_;
};

// The report-style view of a flow list, with the few calls of a list view its users make.
class FlowListView final : public QTableView {
  Q_OBJECT
 public:
  explicit FlowListView(QWidget* parent = nullptr);

  FlowListModel& Model() { return model_; }
  const FlowListModel& Model() const { return model_; }
  int rowCount() const { return model_.rowCount(); }
  QString text(int row, int col) const { return model_.Text(row, col); }
  QString headerText(int col) const { return model_.Captions().value(col); }
  void setHeaderLabels(const QStringList& captions) { model_.SetCaptions(captions); }
  void clear() { model_.Clear(); }
  std::vector<int> SelectedRows() const;
  void RemoveSelectedRows() { model_.RemoveRows(SelectedRows()); }

 private:
  FlowListModel model_;
};

}  // namespace kqb::ui
