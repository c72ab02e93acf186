#include "app/ui/report/preview_window.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/prepared_report_file.h"
#include "app/ui/report/report_engine.h"

namespace kqb::ui::report {

namespace {

constexpr double kScreenPixelsPerMm = 96.0 / 25.4;
constexpr int kThumbDpi = 18;

bool& ChineseTexts() {
  static bool chinese = true;
  return chinese;
}

// The preview's own texts in both languages of the program.
QString T(const char* chinese, const char* english) {
  return ChineseTexts() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

QString PreparedFilter() { return T("预览报表 (*.fpx)", "Prepared report (*.fpx)"); }

}  // namespace

void SetPreviewLanguage(bool chinese) { ChineseTexts() = chinese; }
bool PreviewLanguageIsChinese() { return ChineseTexts(); }

void PageView::setPage(const PreparedPage* page, double pixelsPerMm, std::vector<QRectF> marksMm, int currentMark) {
  page_ = page;
  perMm_ = pixelsPerMm;
  marks_ = std::move(marksMm);
  current_ = currentMark;
  const QSize size = page ? QSize(static_cast<int>(std::ceil(page->sizeMm.width() * perMm_)),
                                  static_cast<int>(std::ceil(page->sizeMm.height() * perMm_)))
                          : QSize(1, 1);
  setFixedSize(size);
  update();
}

void PageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::gray);
  if (!page_) return;
  PaintPage(p, *page_, QRectF(QPointF(0, 0), page_->sizeMm * perMm_));
  for (std::size_t i = 0; i < marks_.size(); ++i) {
    const QRectF r(marks_[i].topLeft() * perMm_, marks_[i].size() * perMm_);
    const bool current = static_cast<int>(i) == current_;
    p.fillRect(r, current ? QColor(255, 140, 0, 110) : QColor(255, 255, 0, 90));
    if (current) {
      p.setPen(QPen(QColor(255, 100, 0), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRect(r);
    }
  }
}

void PageView::wheelEvent(QWheelEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) {
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0) emit wheelZoom(steps);
    e->accept();
    return;
  }
  e->ignore();  // the scroll area scrolls
}

PreviewWindow::PreviewWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ReportPreview"));
  setWindowTitle(T("预览", "Preview"));
  // Room for the page beside the outline and thumbnails on a 1366 x 768 screen; the dialog can be maximised.
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(1100, 700);
  setPrompts({});
  buildUi();
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::setPrompts(Prompts p) {
  if (!p.print)
    p.print = [](QPrinter& printer, int pageCount, int* from, int* to, QWidget* parent) {
      QPrintDialog dialog(&printer, parent);
      dialog.setMinMax(1, pageCount);
      dialog.setFromTo(1, pageCount);
      dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
      dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
      if (dialog.exec() != QDialog::Accepted) return false;
      if (printer.printRange() == QPrinter::PageRange) {
        *from = printer.fromPage();
        *to = printer.toPage();
      } else {
        *from = 1;
        *to = pageCount;
      }
      return true;
    };
  if (!p.saveFile)
    p.saveFile = [](const QString& filter, const QString& suffix, QWidget* parent) {
      QFileDialog dialog(parent);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setNameFilter(filter);
      dialog.setDefaultSuffix(suffix);
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
      return dialog.selectedFiles().front();
    };
  if (!p.openFile)
    p.openFile = [](const QString& filter, QWidget* parent) {
      return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    };
  if (!p.pageSetup) p.pageSetup = RunPageSetupDialog;
  if (!p.error)
    p.error = [](const QString& text, QWidget* parent) { QMessageBox::critical(parent, T("预览", "Preview"), text); };
  prompts_ = std::move(p);
}

void PreviewWindow::buildUi() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Two rows of tools, so that every command shows at the window's default size: the file commands and page
  // navigation above, zoom, find and the side panels below.
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("previewTools"));
  layout->addWidget(bar);
  auto* viewBar = new QToolBar(this);
  viewBar->setObjectName(QStringLiteral("previewViewTools"));
  layout->addWidget(viewBar);

  QToolBar* target = bar;
  auto add = [&](const char* name, const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = target->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add("actionPrint", T("打印", "Print"), QKeySequence::Print, [this] { print(); });
  add("actionOpen", T("打开", "Open"), QKeySequence::Open, [this] { openPreparedCommand(); });
  add("actionSave", T("保存", "Save"), QKeySequence::Save, [this] { savePreparedCommand(); });
  auto* exportButton = new QToolButton(bar);
  exportButton->setObjectName(QStringLiteral("exportButton"));
  exportButton->setText(T("导出", "Export"));
  exportButton->setPopupMode(QToolButton::InstantPopup);
  exportMenu_ = new QMenu(exportButton);
  exportMenu_->setObjectName(QStringLiteral("exportMenu"));
  exportButton->setMenu(exportMenu_);
  bar->addWidget(exportButton);
  buildExportMenu();
  add("actionPageSetup", T("页面设置", "Page setup"), QKeySequence(), [this] { pageSetupCommand(); });
  QAction* edit = add("actionEdit", T("编辑", "Edit"), QKeySequence(), [this] {
    if (edit_) edit_(*this);
  });
  edit->setEnabled(false);  // opens the designer, which this installation does not have yet
  edit->setToolTip(T("编辑报表需要报表设计器", "Editing needs the report designer"));
  bar->addSeparator();

  add("actionFirstPage", T("首页", "First"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { firstPage(); });
  add("actionPreviousPage", T("上一页", "Previous"), QKeySequence(Qt::Key_PageUp), [this] { previousPage(); });
  pageBox_ = new QSpinBox(bar);
  pageBox_->setObjectName(QStringLiteral("pageBox"));
  pageBox_->setRange(1, 1);
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) {
    if (v - 1 != page_) goToPage(v - 1);
  });
  bar->addWidget(pageBox_);
  pageLabel_ = new QLabel(bar);
  pageLabel_->setObjectName(QStringLiteral("pageLabel"));
  bar->addWidget(pageLabel_);
  add("actionNextPage", T("下一页", "Next"), QKeySequence(Qt::Key_PageDown), [this] { nextPage(); });
  add("actionLastPage", T("末页", "Last"), QKeySequence(Qt::CTRL | Qt::Key_End), [this] { lastPage(); });

  target = viewBar;
  add("actionWholePage", T("整页", "Whole page"), QKeySequence(), [this] { zoomWholePage(); });
  add("actionPageWidth", T("页宽", "Page width"), QKeySequence(), [this] { zoomPageWidth(); });
  // The box offers percentages and shows the zoom as it is (the fit modes are the two commands beside it).
  zoomBox_ = new QComboBox(viewBar);
  zoomBox_->setObjectName(QStringLiteral("zoomBox"));
  zoomBox_->setEditable(true);
  zoomBox_->addItems({QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("150%"),
                      QStringLiteral("200%")});
  zoomBox_->setMinimumContentsLength(5);
  connect(zoomBox_, &QComboBox::textActivated, this, [this](const QString& t) {
    QString n = t;
    n.remove(QLatin1Char('%'));
    bool ok = false;
    const double v = n.trimmed().toDouble(&ok);
    if (ok) setZoomPercent(v);
    else updateZoom();
  });
  viewBar->addWidget(zoomBox_);
  add("actionZoomIn", T("放大", "Zoom in"), QKeySequence::ZoomIn, [this] { wheelZoom(1); });
  add("actionZoomOut", T("缩小", "Zoom out"), QKeySequence::ZoomOut, [this] { wheelZoom(-1); });
  viewBar->addSeparator();

  findBox_ = new QLineEdit(viewBar);
  findBox_->setObjectName(QStringLiteral("findBox"));
  findBox_->setPlaceholderText(T("查找内容", "Find"));
  findBox_->setMaximumWidth(160);
  connect(findBox_, &QLineEdit::returnPressed, this, [this] {
    if (findBox_->text() == findText_ && !matches_.empty()) findNext();
    else find(findBox_->text());
  });
  viewBar->addWidget(findBox_);
  add("actionFind", T("查找", "Find"), QKeySequence::Find, [this] { find(findBox_->text()); });
  add("actionFindPrevious", T("上一处", "Previous match"), QKeySequence::FindPrevious, [this] { findPrevious(); });
  add("actionFindNext", T("下一处", "Next match"), QKeySequence::FindNext, [this] { findNext(); });
  viewBar->addSeparator();

  QAction* outlineAction = add("actionOutline", T("大纲", "Outline"), QKeySequence(), [] {});
  outlineAction->setCheckable(true);
  outlineAction->setChecked(true);
  QAction* thumbsAction = add("actionThumbnails", T("缩略图", "Thumbnails"), QKeySequence(), [] {});
  thumbsAction->setCheckable(true);
  thumbsAction->setChecked(true);

  auto* split = new QSplitter(this);
  layout->addWidget(split, 1);
  outline_ = new QTreeWidget(split);
  outline_->setObjectName(QStringLiteral("outline"));
  outline_->setHeaderHidden(true);
  connect(outline_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { jumpToOutline(it); });
  connect(outlineAction, &QAction::toggled, outline_, &QWidget::setVisible);
  scroll_ = new QScrollArea(split);
  scroll_->setObjectName(QStringLiteral("pageScroll"));
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  view_ = new PageView();
  scroll_->setWidget(view_);
  scroll_->viewport()->installEventFilter(this);
  connect(view_, &PageView::wheelZoom, this, [this](int steps) { wheelZoom(steps); });
  thumbs_ = new QListWidget(split);
  thumbs_->setObjectName(QStringLiteral("thumbnails"));
  thumbs_->setViewMode(QListView::IconMode);
  thumbs_->setFlow(QListView::TopToBottom);
  thumbs_->setMovement(QListView::Static);
  thumbs_->setIconSize(QSize(90, 125));
  connect(thumbs_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row != page_) goToPage(row);
  });
  connect(thumbsAction, &QAction::toggled, thumbs_, &QWidget::setVisible);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 0);
  split->setSizes({160, 800, 130});
}

void PreviewWindow::buildExportMenu() {
  exportMenu_->clear();
  for (const ExportFilterInfo& f : ExportFilters()) {
    QAction* a = exportMenu_->addAction(f.caption);
    a->setObjectName(QStringLiteral("export_") + f.id);
    const QString id = f.id;
    connect(a, &QAction::triggered, this, [this, id] {
      QString error;
      if (!RunExport(this, report_, id, &error) && !error.isEmpty()) prompts_.error(error, this);
    });
  }
}

void PreviewWindow::setSource(Relayout relayout, const PageSetup& current) {
  relayout_ = std::move(relayout);
  setup_ = current;
  report_ = relayout_ ? relayout_(std::nullopt) : PreparedReport{};
  if (!report_.name.isEmpty()) setWindowTitle(T("预览 - ", "Preview - ") + report_.name);
  reportChanged();
}

void PreviewWindow::setReport(PreparedReport report) {
  relayout_ = nullptr;
  report_ = std::move(report);
  if (!report_.pages.empty()) {
    const PreparedPage& p = report_.pages.front();
    setup_ = PageSetup{p.sizeMm, p.landscape, p.marginLeftMm, p.marginTopMm, p.marginRightMm, p.marginBottomMm};
  }
  reportChanged();
}

void PreviewWindow::setEditHandler(std::function<void(PreviewWindow&)> handler) {
  edit_ = std::move(handler);
  if (QAction* a = action(QStringLiteral("actionEdit"))) {
    a->setEnabled(static_cast<bool>(edit_));
    a->setToolTip(edit_ ? T("在报表设计器中编辑", "Edit the report in the designer")
                        : T("编辑报表需要报表设计器", "Editing needs the report designer"));
  }
}

void PreviewWindow::setInitialZoom(ZoomMode mode, double percent) {
  if (mode == ZoomMode::Percent) {
    setZoomPercent(percent);
    return;
  }
  if (mode == ZoomMode::PageWidth) zoomPageWidth();
  else zoomWholePage();
}

void PreviewWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The fit modes fit the window as shown, not the size it had while it was built.
  if (zoomMode_ != ZoomMode::Percent) updateZoom();
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  // The viewport takes its size from the window: a fit mode follows it (a resize, maximising, a panel hidden).
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize && zoomMode_ != ZoomMode::Percent) {
    updateZoom();
    return QDialog::eventFilter(watched, event);
  }
  if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int dy = wheel->angleDelta().y();
    if (!(wheel->modifiers() & Qt::ControlModifier) && dy != 0) {
      if (dy < 0 && bar->value() >= bar->maximum() && page_ + 1 < pageCount()) {
        nextPage();
        bar->setValue(bar->minimum());
        return true;
      }
      if (dy > 0 && bar->value() <= bar->minimum() && page_ > 0) {
        previousPage();
        bar->setValue(bar->maximum());
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

QAction* PreviewWindow::action(const QString& name) const { return findChild<QAction*>(name); }

void PreviewWindow::reportChanged() {
  matches_.clear();
  match_ = -1;
  page_ = std::clamp(page_, 0, std::max(0, pageCount() - 1));
  if (QAction* a = action(QStringLiteral("actionPageSetup"))) a->setEnabled(static_cast<bool>(relayout_));
  // Outline: each page with its bands.
  outline_->clear();
  for (int i = 0; i < pageCount(); ++i) {
    auto* top = new QTreeWidgetItem(outline_, {T("第 %1 页", "Page %1").arg(i + 1)});
    top->setData(0, Qt::UserRole, i);
    top->setData(0, Qt::UserRole + 1, -1.0);
    for (const PreparedBand& b : report_.pages[static_cast<size_t>(i)].bands) {
      auto* child = new QTreeWidgetItem(top, {b.name});
      child->setData(0, Qt::UserRole, i);
      child->setData(0, Qt::UserRole + 1, b.topMm);
    }
  }
  outline_->expandAll();
  // Thumbnails.
  thumbs_->blockSignals(true);
  thumbs_->clear();
  for (int i = 0; i < pageCount(); ++i) {
    const QImage img = PageImage(report_.pages[static_cast<size_t>(i)], kThumbDpi);
    thumbs_->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(img)), QString::number(i + 1)));
  }
  thumbs_->blockSignals(false);
  pageBox_->blockSignals(true);
  pageBox_->setRange(1, std::max(1, pageCount()));
  pageBox_->blockSignals(false);
  if (!findText_.isEmpty()) find(findText_);
  showPage();
}

void PreviewWindow::goToPage(int page) {
  if (pageCount() == 0) return;
  page = std::clamp(page, 0, pageCount() - 1);
  if (page == page_ && view_->pixelsPerMm() > 0 && pageBox_->value() == page + 1) return;
  page_ = page;
  showPage();
}

void PreviewWindow::showPage() {
  pageBox_->blockSignals(true);
  pageBox_->setValue(page_ + 1);
  pageBox_->blockSignals(false);
  pageLabel_->setText(T(" 共 %1 页 ", " of %1 ").arg(pageCount()));
  thumbs_->blockSignals(true);
  thumbs_->setCurrentRow(page_);
  thumbs_->blockSignals(false);
  updateZoom();
}

double PreviewWindow::zoomPercent() const { return view_->pixelsPerMm() / kScreenPixelsPerMm * 100; }

void PreviewWindow::updateZoom() {
  const PreparedPage* page = pageCount() ? &report_.pages[static_cast<size_t>(page_)] : nullptr;
  double perMm = percent_ / 100 * kScreenPixelsPerMm;
  if (page && zoomMode_ != ZoomMode::Percent) {
    const QSize area = scroll_->viewport()->size() - QSize(8, 8);
    const double byWidth = std::max(10, area.width()) / page->sizeMm.width();
    const double byHeight = std::max(10, area.height()) / page->sizeMm.height();
    perMm = zoomMode_ == ZoomMode::PageWidth ? byWidth : std::min(byWidth, byHeight);
  }
  std::vector<QRectF> marks;
  int current = -1;
  for (std::size_t i = 0; i < matches_.size(); ++i)
    if (matches_[i].page == page_) {
      if (static_cast<int>(i) == match_) current = static_cast<int>(marks.size());
      marks.push_back(report_.pages[static_cast<size_t>(page_)].items[static_cast<size_t>(matches_[i].item)].rectMm);
    }
  // The page's size is set even while it is unchanged, so the scroll area lays the page out again at once.
  view_->setPage(page, perMm, std::move(marks), current);
  zoomBox_->setEditText(QStringLiteral("%1%").arg(std::lround(perMm / kScreenPixelsPerMm * 100)));
}

void PreviewWindow::zoomWholePage() {
  zoomMode_ = ZoomMode::WholePage;
  updateZoom();
}

void PreviewWindow::zoomPageWidth() {
  zoomMode_ = ZoomMode::PageWidth;
  updateZoom();
}

void PreviewWindow::setZoomPercent(double percent) {
  zoomMode_ = ZoomMode::Percent;
  percent_ = std::clamp(percent, 10.0, 800.0);
  updateZoom();
}

void PreviewWindow::wheelZoom(int steps) {
  double p = zoomPercent();
  for (int i = 0; i < std::abs(steps); ++i) p = steps > 0 ? p * 1.1 : p / 1.1;
  setZoomPercent(p);
}

int PreviewWindow::find(const QString& text) {
  findText_ = text;
  matches_.clear();
  match_ = -1;
  if (!text.isEmpty())
    for (int p = 0; p < pageCount(); ++p) {
      const auto& items = report_.pages[static_cast<size_t>(p)].items;
      for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == PreparedItem::Kind::Text && items[i].text.contains(text, Qt::CaseInsensitive))
          matches_.push_back({p, static_cast<int>(i)});
    }
  if (!matches_.empty()) {
    match_ = 0;
    page_ = matches_.front().page;
  }
  showPage();
  return static_cast<int>(matches_.size());
}

bool PreviewWindow::findNext() {
  if (matches_.empty()) return false;
  match_ = (match_ + 1) % static_cast<int>(matches_.size());
  page_ = matches_[static_cast<size_t>(match_)].page;
  showPage();
  return true;
}

bool PreviewWindow::findPrevious() {
  if (matches_.empty()) return false;
  match_ = (match_ - 1 + static_cast<int>(matches_.size())) % static_cast<int>(matches_.size());
  page_ = matches_[static_cast<size_t>(match_)].page;
  showPage();
  return true;
}

bool PreviewWindow::applyPageSetup(const PageSetup& setup) {
  if (!relayout_) return false;
  setup_ = setup;
  report_ = relayout_(setup);
  reportChanged();
  return true;
}

void PreviewWindow::pageSetupCommand() {
  if (!relayout_) return;
  PageSetup s = setup_;
  if (prompts_.pageSetup(s, this)) applyPageSetup(s);
}

bool PreviewWindow::printTo(QPrinter& printer, int fromPage, int toPage) {
  return PrintReport(report_, printer, fromPage, toPage);
}

bool PreviewWindow::print() {
  if (pageCount() == 0) return false;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(report_.name);
  int from = 1, to = pageCount();
  if (!prompts_.print(printer, pageCount(), &from, &to, this)) return false;
  if (!printTo(printer, from, to)) {
    prompts_.error(T("报表未能打印。", "The report could not be printed."), this);
    return false;
  }
  return true;
}

bool PreviewWindow::savePrepared(const QString& path, QString* error) {
  return SavePreparedReportFile(report_, path, error);
}

bool PreviewWindow::openPrepared(const QString& path, QString* error) {
  PreparedReport r;
  if (!LoadPreparedReportFile(path, &r, error)) return false;
  page_ = 0;
  setReport(std::move(r));
  return true;
}

void PreviewWindow::savePreparedCommand() {
  QString path = prompts_.saveFile(PreparedFilter(), QStringLiteral("fpx"), this);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".fpx");
  QString error;
  if (!savePrepared(path, &error)) prompts_.error(error, this);
}

void PreviewWindow::openPreparedCommand() {
  const QString path = prompts_.openFile(PreparedFilter(), this);
  if (path.isEmpty()) return;
  QString error;
  if (!openPrepared(path, &error))
    prompts_.error(
        T("“%1”不是预览报表文件：%2", "\"%1\" is not a prepared report: %2").arg(QFileInfo(path).fileName(), error),
        this);
}

void PreviewWindow::jumpToOutline(QTreeWidgetItem* item) {
  if (!item) return;
  goToPage(item->data(0, Qt::UserRole).toInt());
  const double top = item->data(0, Qt::UserRole + 1).toDouble();
  scrollToMm(std::max(0.0, top));
}

void PreviewWindow::scrollToMm(double yMm) {
  scroll_->verticalScrollBar()->setValue(static_cast<int>(yMm * view_->pixelsPerMm()));
}

bool RunPageSetupDialog(PageSetup& setup, QWidget* parent) {
  QDialog d(parent);
  d.setObjectName(QStringLiteral("PageSetupDialog"));
  d.setWindowTitle(T("页面设置", "Page setup"));
  auto* form = new QFormLayout(&d);
  struct Paper {
    const char* name;
    double w, h;
  };
  static const Paper papers[] = {
      {"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"B5", 176, 250}, {"Letter", 215.9, 279.4}};
  auto* paper = new QComboBox(&d);
  paper->setObjectName(QStringLiteral("paper"));
  for (const Paper& p : papers) paper->addItem(QString::fromLatin1(p.name));
  paper->addItem(T("自定义", "Custom"));
  auto spin = [&](double v, double max) {
    auto* s = new QDoubleSpinBox(&d);
    s->setRange(0, max);
    s->setDecimals(1);
    s->setValue(v);
    return s;
  };
  QSizeF portrait = setup.sizeMm;
  if (portrait.width() > portrait.height()) portrait.transpose();
  auto* w = spin(portrait.width(), 2000);
  auto* h = spin(portrait.height(), 2000);
  w->setMinimum(20);
  h->setMinimum(20);
  auto* left = spin(setup.marginLeftMm, 200);
  auto* top = spin(setup.marginTopMm, 200);
  auto* right = spin(setup.marginRightMm, 200);
  auto* bottom = spin(setup.marginBottomMm, 200);
  auto* portraitButton = new QRadioButton(T("纵向", "Portrait"), &d);
  auto* landscapeButton = new QRadioButton(T("横向", "Landscape"), &d);
  landscapeButton->setObjectName(QStringLiteral("landscape"));
  left->setObjectName(QStringLiteral("marginLeft"));
  top->setObjectName(QStringLiteral("marginTop"));
  (setup.landscape ? landscapeButton : portraitButton)->setChecked(true);
  int match = static_cast<int>(std::size(papers));
  for (int i = 0; i < static_cast<int>(std::size(papers)); ++i)
    if (std::abs(papers[i].w - portrait.width()) < 0.5 && std::abs(papers[i].h - portrait.height()) < 0.5) match = i;
  paper->setCurrentIndex(match);
  QObject::connect(paper, &QComboBox::currentIndexChanged, &d, [&](int i) {
    if (i < 0 || i >= static_cast<int>(std::size(papers))) return;
    w->setValue(papers[i].w);
    h->setValue(papers[i].h);
  });
  form->addRow(T("纸张", "Paper"), paper);
  form->addRow(T("宽度(mm)", "Width (mm)"), w);
  form->addRow(T("高度(mm)", "Height (mm)"), h);
  auto* orientation = new QHBoxLayout;
  orientation->addWidget(portraitButton);
  orientation->addWidget(landscapeButton);
  form->addRow(T("方向", "Orientation"), orientation);
  form->addRow(T("左边距(mm)", "Left margin (mm)"), left);
  form->addRow(T("上边距(mm)", "Top margin (mm)"), top);
  form->addRow(T("右边距(mm)", "Right margin (mm)"), right);
  form->addRow(T("下边距(mm)", "Bottom margin (mm)"), bottom);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  if (d.exec() != QDialog::Accepted) return false;
  PageSetup s;
  s.landscape = landscapeButton->isChecked();
  s.sizeMm = QSizeF(w->value(), h->value());
  if (s.landscape) s.sizeMm.transpose();
  s.marginLeftMm = left->value();
  s.marginTopMm = top->value();
  s.marginRightMm = right->value();
  s.marginBottomMm = bottom->value();
  // Margins that leave no room are refused: the old set-up stays.
  if (s.marginLeftMm + s.marginRightMm > s.sizeMm.width() - 10 ||
      s.marginTopMm + s.marginBottomMm > s.sizeMm.height() - 10) {
    QMessageBox::warning(parent, T("页面设置", "Page setup"),
                         T("页边距太大，报表没有位置。", "The margins leave no room for the report."));
    return false;
  }
  setup = s;
  return true;
}

}  // namespace kqb::ui::report
