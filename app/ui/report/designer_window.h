// The report designer ("Designer"): a report template's pages and bands as the template has them, its views drawn as
// the report draws them. Objects are selected with the mouse, moved by dragging them and resized by dragging their
// lower right corner, both snapped to the grid; the arrow keys move the selection by one grid step (with Shift held
// they resize it). The tool bar adds memo, picture, line, shape, chart, bar-code, check-box and rich-text views to the
// selected band, deletes the selection, adds and removes bands, undoes and redoes, saves the template (.fr3, written
// whole or not at all, whatever the designer does not show kept as it was) and previews it filled with the last
// LED's data. The inspector beside the page shows and edits the selection's name, position, size, font, frame, fill,
// alignment and text. Object names stay unique; renaming an object the program fills asks first.
#pragma once
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "app/ui/report/report_template.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QSpinBox;

namespace kqb::ui::report {

class DesignCanvas;

class DesignerWindow : public QDialog {
  Q_OBJECT
 public:
  explicit DesignerWindow(QWidget* parent = nullptr);
  ~DesignerWindow() override;

  // The operator's dialogs; tests put their own in place.
  struct Prompts {
    std::function<QString(const QString& suggested, QWidget* parent)> saveFile;  // empty: cancelled
    std::function<bool(const QString& question, QWidget* parent)> confirm;
    std::function<void(const QString& text, QWidget* parent)> error;
    // Shows the edited template filled with the last LED's data.
    std::function<void(const ReportTemplate& edited, QWidget* parent)> preview;
  };
  void setPrompts(Prompts prompts);

  // The template to edit, and the file it came from (the save command's default).
  bool openFile(const QString& path, QString* error = nullptr);
  bool setTemplateData(const QByteArray& bytes, const QString& path, QString* error = nullptr);
  const ReportTemplate& reportTemplate() const { return tpl_; }
  const QString& filePath() const { return path_; }
  bool modified() const { return modified_; }
  // The objects the program fills by name: renaming one asks first.
  void setFilledNames(QStringList names) { filled_ = std::move(names); }

  // The page shown (0-based among the template's report pages).
  int pageIndex() const { return page_; }
  void setPageIndex(int page);
  ReportObject* currentPage() const;

  // The selection: a view or a band (null: nothing).
  ReportObject* selected() const;
  void select(ReportObject* object);

  // Editing (each one step of undo). Lengths in the template's pixels.
  // A new view of that class with a unique name in the selected band (or the selected view's band, else the page's
  // first band); null when the page has no band.
  ReportObject* addObject(const QString& className);
  bool deleteSelected();
  // A new band of that class below the page's last band.
  ReportObject* addBand(const QString& className);
  // A band moves only up and down and keeps its width.
  bool moveSelected(double dx, double dy);
  bool resizeSelected(double dw, double dh);
  // The editing keys, wherever they were pressed (the canvas hands them on): an arrow moves the selection by one grid
  // step, Shift and an arrow resizes it, Delete deletes it. False for other keys, and for arrows when nothing is
  // selected (the page then scrolls as usual).
  bool editKey(int key, Qt::KeyboardModifiers modifiers);
  // Sets one property of the selection ("Left", "Font.Height", "Text", ...); Name goes through renameSelected.
  bool setSelectedProperty(const QString& key, const QString& value);
  // Refused when another object has the name or it is not a usable name; asks first for a name the program fills.
  bool renameSelected(const QString& name);

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  void undo();
  void redo();

  // Saves to the template's file (asking for one when it has none); false when cancelled or failed (error shown).
  bool save();
  bool saveAs(const QString& path, QString* error = nullptr);
  void preview();

  double gridSize() const { return grid_; }
  void setGridSize(double px) { grid_ = px > 0 ? px : 1; }
  double snap(double v) const;

  DesignCanvas* canvas() const { return canvas_; }
  QAction* action(const QString& objectName) const;
  // A unique name for a new object of that class ("Memo3", "BarCode1", ...).
  QString uniqueName(const QString& className) const;

  // The canvas's mouse: press selects what is under the point (in template pixels from the page's corner) and starts
  // a move, or a resize on the selection's corner handle; drag and release finish it.
  void mousePressAt(QPointF px);
  void mouseDragTo(QPointF px);
  void mouseRelease();
  // The rectangle of an object on the page, in template pixels (a band's over the page's width).
  QRectF pageRectOf(const ReportObject& object) const;

  // Closing with changes that are not saved asks whether to save them.
  void done(int result) override;

 signals:
  void changed();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void buildUi();
  void checkpoint();
  void restore(const QByteArray& state, const QString& selectedName);
  void edited();
  void refresh();
  void loadInspector();
  void inspectorEdited(const QString& key);
  ReportObject* bandOf(ReportObject* object) const;
  std::vector<ReportObject*> bandsOf(const ReportObject& page) const;
  ReportObject* objectAt(QPointF px) const;

  ReportTemplate tpl_;
  QString path_;
  QStringList filled_;
  Prompts prompts_;
  bool modified_ = false;
  int page_ = 0;
  QString selectedName_;
  const ReportObject* selectedBand_ =
      nullptr;  // a band has no name requirement; kept by pointer until the tree changes
  std::vector<std::pair<QByteArray, QString>> undo_, redo_;
  double grid_ = 8;
  // Where a view added to band goes: a free place, so that it never lands on top of the views already there.
  void PlaceInFreeSpace(ReportObject& band, ReportObject& o) const;
  // The mouse gesture under way.
  enum class Drag { None, Move, Resize } drag_ = Drag::None;
  QPointF dragStart_;
  QRectF dragRect_;
  bool dragMoved_ = false;

  DesignCanvas* canvas_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QComboBox* pageBox_ = nullptr;
  QComboBox* bandKind_ = nullptr;
  bool loading_ = false;
  // The inspector's boxes by property key, each giving its text, and the texts they showed when last loaded.
  std::vector<std::pair<QString, std::function<QString()>>> inspectorFields_;
  std::map<QString, QString> shown_;
  QLineEdit* nameEdit_ = nullptr;
  QDoubleSpinBox *left_ = nullptr, *top_ = nullptr, *width_ = nullptr, *height_ = nullptr;
  QLineEdit* fontName_ = nullptr;
  QSpinBox* fontSize_ = nullptr;
  QCheckBox *bold_ = nullptr, *italic_ = nullptr;
  QSpinBox* frameTyp_ = nullptr;
  QLineEdit* fill_ = nullptr;
  QComboBox* hAlign_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
};

// The page being designed, at 1 template pixel to 1 screen pixel.
class DesignCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit DesignCanvas(DesignerWindow* designer);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // The arrow keys edit the selection here, before the scroll area around the canvas would scroll with them.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  DesignerWindow* designer_;
};

}  // namespace kqb::ui::report
