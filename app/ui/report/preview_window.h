// The report engine's preview window ("Preview"): one page at a time in a scrolling view, with a tool bar of print,
// open and save of a prepared report (prepared_report_file.h), export, zoom (whole page, page width, percent; the
// mouse wheel with Ctrl held), find (over all pages, next and previous, the matches marked), the outline (pages and
// their bands, to jump to), page set-up (paper, orientation, margins: the report is laid out again), the page-
// thumbnail strip (tools), editing (the designer; shown disabled while there is none) and page navigation (first,
// previous, next, last, page number).
#pragma once
#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/report/prepared_report.h"
#include "app/ui/report/report_layout.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
class QMenu;

namespace kqb::ui::report {

class PageView;

class PreviewWindow : public QDialog {
  Q_OBJECT
 public:
  // Lays the report out for a page set-up.
  using Relayout = std::function<PreparedReport(const std::optional<PageSetup>& setup)>;

  explicit PreviewWindow(QWidget* parent = nullptr);
  ~PreviewWindow() override;

  // The report to show, laid out anew whenever the page set-up changes; current is the set-up it has now.
  void setSource(Relayout relayout, const PageSetup& current);
  // A report that cannot be laid out again (one opened from a file): page set-up is disabled.
  void setReport(PreparedReport report);
  const PreparedReport& report() const { return report_; }

  // The operator's dialogs; tests put their own in place.
  struct Prompts {
    // The print dialog: false when cancelled; from/to (1-based) and the printer's copies as chosen.
    std::function<bool(QPrinter& printer, int pageCount, int* from, int* to, QWidget* parent)> print;
    std::function<QString(const QString& filter, const QString& suffix, QWidget* parent)> saveFile;
    std::function<QString(const QString& filter, QWidget* parent)> openFile;
    // The page set-up dialog: false when cancelled.
    std::function<bool(PageSetup& setup, QWidget* parent)> pageSetup;
    std::function<void(const QString& text, QWidget* parent)> error;
  };
  void setPrompts(Prompts prompts);

  // Page navigation (0-based).
  int pageCount() const { return static_cast<int>(report_.pages.size()); }
  int currentPage() const { return page_; }
  void goToPage(int page);
  void firstPage() { goToPage(0); }
  void previousPage() { goToPage(page_ - 1); }
  void nextPage() { goToPage(page_ + 1); }
  void lastPage() { goToPage(pageCount() - 1); }

  // Zoom: the whole page in the view, the page's width in the view, or a percentage of the real size.
  enum class ZoomMode { WholePage, PageWidth, Percent };
  void zoomWholePage();
  void zoomPageWidth();
  void setZoomPercent(double percent);  // 10 to 800
  ZoomMode zoomMode() const { return zoomMode_; }
  double zoomPercent() const;  // the shown size against the real size
  // The zoom the window opens at (the template's preview options): a fit mode fits the window once it is shown,
  // and again whenever it changes size.
  void setInitialZoom(ZoomMode mode, double percent = 100);
  // One mouse-wheel step (Ctrl held): in or out by a tenth.
  void wheelZoom(int steps);

  // Find: every text item holding the text (without regard to case) on any page; the view goes to the first.
  struct Match {
    int page = 0;
    int item = 0;
  };
  int find(const QString& text);
  bool findNext();
  bool findPrevious();
  const std::vector<Match>& matches() const { return matches_; }
  int currentMatch() const { return match_; }

  // Page set-up: the report laid out again for the new paper, orientation and margins.
  bool applyPageSetup(const PageSetup& setup);
  const PageSetup& currentPageSetup() const { return setup_; }

  // Printing through the print dialog; pages from-to (1-based) directly on a printer.
  bool print();
  bool printTo(QPrinter& printer, int fromPage, int toPage);

  // The prepared report saved to or opened from a file.
  bool savePrepared(const QString& path, QString* error = nullptr);
  bool openPrepared(const QString& path, QString* error = nullptr);

  // The editing command: disabled while there is no handler (no designer); the handler gets the window.
  void setEditHandler(std::function<void(PreviewWindow&)> handler);

  QAction* action(const QString& objectName) const;
  QTreeWidget* outline() const { return outline_; }
  QListWidget* thumbnails() const { return thumbs_; }
  QMenu* exportMenu() const { return exportMenu_; }
  PageView* pageView() const { return view_; }

 protected:
  // The mouse wheel past the end of a page turns to the next page (and before its top to the previous one); a
  // fit mode follows the view's size.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildUi();
  void buildExportMenu();
  void reportChanged();
  void showPage();
  void updateZoom();
  void savePreparedCommand();
  void openPreparedCommand();
  void pageSetupCommand();
  void jumpToOutline(QTreeWidgetItem* item);
  void scrollToMm(double yMm);

  PreparedReport report_;
  Relayout relayout_;
  PageSetup setup_;
  Prompts prompts_;
  std::function<void(PreviewWindow&)> edit_;
  int page_ = 0;
  ZoomMode zoomMode_ = ZoomMode::WholePage;
  double percent_ = 100;
  std::vector<Match> matches_;
  int match_ = -1;
  QString findText_;

  QScrollArea* scroll_ = nullptr;
  PageView* view_ = nullptr;
  QTreeWidget* outline_ = nullptr;
  QListWidget* thumbs_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QLineEdit* findBox_ = nullptr;
  QMenu* exportMenu_ = nullptr;
};

// The page drawn at the preview's zoom, with the find matches marked.
class PageView : public QWidget {
  Q_OBJECT
 public:
  explicit PageView(QWidget* parent = nullptr) : QWidget(parent) {}
  void setPage(const PreparedPage* page, double pixelsPerMm, std::vector<QRectF> marksMm, int currentMark);
  double pixelsPerMm() const { return perMm_; }
  const std::vector<QRectF>& marks() const { return marks_; }

 signals:
  void wheelZoom(int steps);

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  const PreparedPage* page_ = nullptr;
  double perMm_ = 1;
  std::vector<QRectF> marks_;
  int current_ = -1;
};

// The language of the preview's own captions, commands and messages (the standard dialogs take Qt's translations):
// Chinese unless set otherwise; the report command sets it from the program's language.
void SetPreviewLanguage(bool chinese);
bool PreviewLanguageIsChinese();

// The page set-up dialog: paper (A3, A4, A5, B5, Letter, or a size of its own), orientation and margins.
bool RunPageSetupDialog(PageSetup& setup, QWidget* parent);

}  // namespace kqb::ui::report
