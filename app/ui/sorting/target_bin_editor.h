// Window TargetBinEditor, the XY target-bin editor ("打靶分选设置"); created at start and kept for the whole process.
// No command of the main window opens it. It shows the CIE 1931 picture with the target quadrilateral of four corner
// pairs, divides the quadrilateral into a grid of cells and writes the cells into the 色品坐标 table of the bin
// database as XY bins of the chip kind "晶一", then reloads the bin model from the database. The cell arithmetic
// and the database writes are in app/binning (auto_grading.h, db_params.h); this window collects, draws and asks.
//
// Entry: Attach() with the bin model and the program's database connection (the station does so at start), then
// show it (showing draws the quadrilateral).
#pragma once
#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/binning/auto_grading.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace kqb {
class BinModel;
class BinDbConnection;
struct TConfigPara;
}  // namespace kqb

namespace kqb::ui {

class ImageView;

class TargetBinEditor : public QDialog {
  Q_OBJECT
 public:
  explicit TargetBinEditor(QWidget* parent = nullptr);
  ~TargetBinEditor() override;

  struct Wiring {
    BinModel* bins = nullptr;          // reloaded from the database after the cells are written
    TConfigPara* cfg = nullptr;        // null: ConfigPara (tempdb)
    BinDbConnection* db = nullptr;     // null: a connection of its own to DefaultBinDatabaseFile()
    std::filesystem::path pictureDir;  // empty: AppPath() ("CIE-Std1.bmp")
  };
  void Attach(Wiring w);
  const Wiring& Attached() const { return w_; }

  struct Prompts {
    std::function<bool(const QString& caption, const QString& text)> confirm;
    std::function<void(const QString& caption, const QString& text)> info;
    std::function<void(const QString& caption, const QString& text)> error;  // the application's error box
  };
  void SetPrompts(Prompts p);

  // ---- the handlers ----
  void FormShow();
  // Reloads the picture and draws the quadrilateral 0-1-2-3-0; false (and nothing drawn) when a corner edit does
  // not hold a number.
  bool DrawQuadrilateral();
  void CornerEnter(int corner);
  void ImageMouseUp(int px, int py);
  void ComputeClick();  // "计算"
  void UpdateClick();   // "更新坐标分选参数"

  const std::vector<GradingCell>& Cells() const { return cells_; }
  int ActiveCorner() const { return active_; }
  int Redraws() const { return redraws_; }

  ImageView* Image1 = nullptr;
  std::array<QLineEdit*, 4> cornerX{};
  std::array<QLineEdit*, 4> cornerY{};
  QSpinBox* spinX = nullptr;  // "X等分："
  QSpinBox* spinY = nullptr;  // "Y等分："
  QPushButton* btnCompute = nullptr;
  QPushButton* btnUpdate = nullptr;
  QCheckBox* chkClear = nullptr;  // "清除已有坐标分选参数"
  QTreeWidget* ListView1 = nullptr;
  QComboBox* cmbChip = nullptr;  // hidden: "晶一", "晶二", "晶三", "白光"
  QLabel* lblChip = nullptr;     // hidden: "打靶对象："

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void ReloadPicture();
  std::optional<ChromaXY> CornerValue(int corner) const;

  Wiring w_;
  std::unique_ptr<BinDbConnection> ownDb_;
  Prompts prompts_;
  std::vector<GradingCell> cells_;
  int active_ = -1;
  int redraws_ = 0;
};

}  // namespace kqb::ui
