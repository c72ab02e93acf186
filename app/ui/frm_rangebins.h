// The range-bin generator: the group "自动分级" / "auto-classification" of the automatic grading dialog, and a
// small dialog of its own around it. For one measured item it writes a run of equal-width adjacent range bins
// into that item's [Sort…] section of "KQB7100.ini", or for "X,Y" a rectangular grid of XY cells into [SortXY],
// then reloads the bin model. The arithmetic and the writers are app/binning/range_bins.h.
//
// Entries: TRangeBinGroup is placed into the grading dialog (Tfrmfenji), which can hand over its redraw/preview,
// its BuildXYGridBins and its XY writer through SetXYHooks; without hooks the group builds the cells itself and
// writes them with its own question. TfrmRangeBins::Execute() shows the group as a dialog of its own.
#pragma once
#include <QDialog>
#include <QGroupBox>
#include <array>
#include <filesystem>
#include <functional>

#include "app/engine/language.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QLabel;

namespace kqb {
class BinModel;
struct TConfigPara;
}  // namespace kqb

namespace kqb::ui {

class TRangeBinGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit TRangeBinGroup(QWidget* parent = nullptr);

  // The program's bin model, the configuration record (null: ConfigPara) and the language texts (null: built
  // from the record's Language).
  void Attach(BinModel* bins, TConfigPara* cfg = nullptr, const TLanguageSet* lang = nullptr);

  struct Prompts {
    std::function<bool(const QString& caption, const QString& text)> confirm;  // question, Yes/No
    std::function<void(const QString& caption, const QString& text)> info;     // warning icon, as the dialog did
    std::function<void(const QString& caption, const QString& text)> warn;
  };
  void SetPrompts(Prompts p);

  // What the grading dialog does for "X,Y" (each may be empty).
  struct XYHooks {
    std::function<void()> redrawAndPreview;  // its "重画坐标" and "打靶预览"
    // Fills its cell list with cols x rows cells inside the four corners (x, y) and draws them.
    std::function<void(int cols, int rows, const std::array<std::array<double, 2>, 4>& corners)> buildXYGridBins;
    std::function<void()> writeXY;  // its "更新坐标分选参数" (asks, writes [SortXY], reloads)
  };
  void SetXYHooks(XYHooks h) { hooks_ = std::move(h); }

  void ShowGroup();         // the dialog's show handler: captions, first entries, ComboBox1Change
  void ComboBox1Change();   // masks and default texts of the three edits for the chosen item
  void BitBtn7Click();      // "计算并刷新参数"

  QComboBox* ComboBox1 = nullptr;  // item
  QComboBox* ComboBox2 = nullptr;  // method
  QLineEdit* edit9 = nullptr;      // start
  QLineEdit* edit10 = nullptr;     // step
  QLineEdit* edit11 = nullptr;     // count
  QPushButton* BitBtn7 = nullptr;

  // A mask in the original's notation ("0" a required digit) in Qt's ("9").
  static QString QtMask(const char* mask);

 private:
  TConfigPara& Cfg() const;
  const TLanguageSet& L() const;
  bool English() const;
  std::filesystem::path IniPath() const;
  void Reload();

  BinModel* bins_ = nullptr;
  TConfigPara* cfg_ = nullptr;
  const TLanguageSet* lang_ = nullptr;
  mutable TLanguageSet ownLang_;
  Prompts prompts_;
  XYHooks hooks_;
  QLabel* labels_[5] = {};
};

// The generator as a dialog of its own.
class TfrmRangeBins : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmRangeBins(QWidget* parent = nullptr);
  // ShowGroup, then modal.
  int Execute();
  TRangeBinGroup* Group = nullptr;
};

}  // namespace kqb::ui
