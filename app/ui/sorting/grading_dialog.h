// Window GradingDialog, the automatic grading dialog ("打靶设置" / "Targeting set"); created at start and kept for the
// whole process. It draws the grading view (spectral locus, Planckian locus, colour fill, frame and grid) for the
// chromaticity window, shows the flow list's points, takes the target corners typed or clicked, divides the target
// quadrilateral into cells, removes cells holding too few points and writes the cells as [SortXY]; its group
// "自动分级" is the range-bin generator. The cell arithmetic and the writers are in app/binning/auto_grading.h and
// range_bins.h; this window collects the texts, draws and asks.
//
// Entry: Attach() once at start (the bin model, the flow list's points, the zoom view's redraw, the editor's
// opener). The main window's "打靶设置" commands refuse while a job runs, set TestBusy and show it modally with
// Execute() (or exec(): showing runs FormShow); closing the dialog clears TestBusy.
#pragma once
#include <QDialog>
#include <QImage>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/binning/auto_grading.h"
#include "app/ui/charts/colour_conversion.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QAbstractItemModel;

namespace kqb {
class BinModel;
struct TConfigPara;
struct TCoordRange;
class TLanguageSet;
}  // namespace kqb

namespace kqb::ui {

class ImageView;

inline constexpr int kGradingViewWidth = 520;
inline constexpr int kGradingViewHeight = 513;

// The flow list's (CIE-x, CIE-y) texts, one pair per row, from the columns with those captions.
std::vector<std::pair<QString, QString>> FlowListChromaticity(const QAbstractItemModel* lstdata);

// The colour-fill bytes (red, green, blue) of a chromaticity point: XyzToRgb of (x, y, 1 - x - y) with the
// display primaries, each channel clamped to 0 .. 1, then scaled so the largest is 255 (halves to even).
std::array<int, 3> GamutPixelBytes(double x, double y);

// GamutPixelBytes for a whole picture, byte for byte the same: the conversion's determinant is taken once and
// the rounding done inline.
class GamutFill {
 public:
  GamutFill() : toRgb_(DisplayPrimaries) {}
  std::array<int, 3> Bytes(double x, double y) const {
    float r = 0, g = 0, b = 0;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    toRgb_(fx, fy, 1.0f - fx - fy, r, g, b);
    r = ClampSingle(r, 0, 1);
    g = ClampSingle(g, 0, 1);
    b = ClampSingle(b, 0, 1);
    const float m = std::max({r, g, b});
    if (!(m > 0)) return {0, 0, 0};
    return {Byte(255.0 * r / m), Byte(255.0 * g / m), Byte(255.0 * b / m)};
  }

 private:
  // 0 <= v <= 255 rounded to the nearest whole number, halves to even: adding and taking off 1.5 * 2^52 leaves
  // exactly the rounding the default mode gives (nearbyint's).
  static int Byte(double v) {
    constexpr double kShift = 6755399441055744.0;
    return static_cast<int>((v + kShift) - kShift);
  }
  RgbConverter toRgb_;
};

// The view's frame and its grid of dotted and solid lines, as the painter draws them.
void DrawGradingFrameAndGrid(QPainter& p);
// The same lines set straight into a picture, pixel for pixel as DrawGradingFrameAndGrid leaves them: the
// painter hands every tall line to its thread pool a few rows at a time, which costs more than the lines.
void StampGradingFrameAndGrid(QImage& img);

class GradingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GradingDialog(QWidget* parent = nullptr);

  struct Wiring {
    BinModel* bins = nullptr;            // reloaded after every write of the settings file
    TConfigPara* cfg = nullptr;          // null: ConfigPara (tempdb)
    TCoordRange* range = nullptr;        // null: CoordRange (the window shared with the zoom view)
    const TLanguageSet* lang = nullptr;  // null: LanguageSet
    // The flow list's points as texts ("CIE-x", "CIE-y"); e.g. FlowListChromaticity(main->FlowListWidget()).
    std::function<std::vector<std::pair<QString, QString>>()> flowPoints;
    // A number that changes whenever the flow list changes (FlowListModel::Revision). With it the preview keeps
    // the crosses as drawn and draws them again only when the list or the window changed; without it every
    // preview reads the list.
    std::function<std::uint64_t()> flowRevision;
    // Redraws the main window's zoom view for the window (CieDiagram::DrawZoomDiagram).
    std::function<void(TCoordRange&)> redrawZoom;
    // Shows the sorting-parameter editor modally, keeping TestBusy (SortingEditor::Execute(false)).
    std::function<void()> openEditor;
    std::filesystem::path iniPath;  // empty: "KQB7100.ini" in AppPath()
  };
  void Attach(Wiring w);

  // What the operator is asked and shown; tests put their own in place.
  struct Prompts {
    std::function<bool(const QString& caption, const QString& text)> confirm;  // question, Yes/No
    std::function<void(const QString& caption, const QString& text)> warn;
    // The minimum-count box: false when cancelled.
    std::function<bool(const QString& caption, const QString& prompt, const QString& initial, QString& value)> input;
    std::function<QString(const QString& title, const QString& filter, const QString& suffix)> saveFile;
  };
  void SetPrompts(Prompts p);

  // Shows the dialog modally; returns the dialog's result.
  int Execute();

  // ---- the handlers ----
  void FormShow();
  void BitBtn1Click();  // "重画坐标"
  void BitBtn2Click();  // "计算"
  void BitBtn3Click();  // "打靶预览"
  void BitBtn4Click();  // "删除空集"
  void BitBtn5Click();  // "更新坐标分选参数"
  void BitBtn6Click();  // "参数编辑"
  void BitBtn7Click();  // "计算并刷新参数" (range-bin generator)
  void BitBtn8Click();  // "参数保存"
  void ComboBox1Change();
  void Edit1Change();
  void CornerEnter(int corner);
  void CornerExit(int corner);
  void Image1MouseMove(int px, int py);
  void Image1MouseUp(int px, int py);
  void ListView1Click();
  void ListView1DblClick();
  void PopupMenu1Popup(bool overView);
  void N1Click();  // "显示坐标分选区域图"
  void N2Click();  // "删除分选参数"
  void RadioButton1Click();
  void RadioButton2Click();
  void DrawGradingDiagram();
  // The quadrilateral branch of "计算" for given corners (also the X,Y generator's): the cells into the list and
  // their dividing lines drawn in red. False when the quadrilateral cannot be divided (the list is kept).
  bool BuildXYGridBins(int cols, int rows, const std::array<ChromaXY, 4>& corners);
  void ApplyLanguage(const TLanguageSet& lang);

  // The cell list as the writers see it (ListView1 shows it).
  const std::vector<GradingCell>& Cells() const { return cells_; }
  // The active corner (its pair is yellow), or -1.
  int ActiveCorner() const { return active_; }
  GradingWindow Window() const;

  // ---- the controls ----
  ImageView* Image1 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* edtxmin = nullptr;
  QLineEdit* edtxmax = nullptr;
  QLineEdit* edtymin = nullptr;
  QLineEdit* edtymax = nullptr;
  // Corner i: x edit cornerX[i], y edit cornerY[i] (Edit1/2, 3/4, 5/6, 7/8, 13/12, 15/14).
  std::array<QLineEdit*, 6> cornerX{};
  std::array<QLineEdit*, 6> cornerY{};
  QSpinBox* spj2start = nullptr;         // "X等分", columns
  QSpinBox* SpinEdit1 = nullptr;         // "Y等分", rows
  QCheckBox* cb1 = nullptr;              // spectral locus
  QCheckBox* cb2 = nullptr;              // Planckian locus
  QCheckBox* cb3 = nullptr;              // colour fill
  QRadioButton* RadioButton1 = nullptr;  // "四边形"
  QRadioButton* RadioButton2 = nullptr;  // "六边形"
  QTreeWidget* ListView1 = nullptr;
  QTreeWidget* ListView2 = nullptr;      // hidden
  std::array<QPushButton*, 9> BitBtn{};  // BitBtn[1] .. BitBtn[8]
  QComboBox* ComboBox1 = nullptr;        // item
  QComboBox* ComboBox2 = nullptr;        // method
  QLineEdit* edit9 = nullptr;            // start
  QLineEdit* edit10 = nullptr;           // step
  QLineEdit* edit11 = nullptr;           // count
  QMenu* PopupMenu1 = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  std::filesystem::path IniPath() const;
  TConfigPara& Cfg() const;
  TCoordRange& Range() const;
  const TLanguageSet& Lang() const;
  QString T(const std::string TLanguageSet::*text) const;  // the dialog's language table (language_text.h)
  QString Tip() const;
  bool English() const;
  int CornerCountNow() const;
  bool ReadWindowEdits(GradingWindow& w) const;
  std::optional<ChromaXY> CornerValue(int corner) const;
  void StoreWindow(const GradingWindow& w);
  void ColourPair(int corner, bool yellow);
  void FillList();
  void DrawCellOutline(const GradingCell& cell, const QColor& colour);
  void DrawPolyline(QPainter& p, const std::vector<double>& xy, bool closed);
  void DrawLocus(QPainter& p);
  void PaintGamut();
  void DrawTargetOutline();
  void ReloadBins();
  void WriteWindowKeys();
  std::vector<int> SelectedRows() const;

  Wiring w_;
  Prompts prompts_;
  std::vector<GradingCell> cells_;
  int active_ = -1;
  // The view with the spectrum locus and its gamut fill, as last painted: the fill takes a colour conversion per
  // pixel and depends only on the window, so a redraw of the same window copies it.
  QImage gamut_;
  GradingWindow gamutWindow_;
  // The preview's crosses on a transparent layer, for the window and flow-list revision they were drawn for.
  QImage crosses_;
  GradingWindow crossesWindow_;
  std::uint64_t crossesRevision_ = 0;
  QGroupBox* groups_[4] = {};
  QLabel* labels_[7] = {};  // X等分, Y等分, 项目, 方式, 最小, 公差, 级数
};

}  // namespace kqb::ui
