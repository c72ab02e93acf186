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
const QString kPreparedFilter = QStringLiteral("Prepared report (*.fpx)");
constexpr int kThumbDpi = 18;

}  // namespace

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
  setWindowTitle(QStringLiteral("Preview"));
  resize(1000, 760);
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
    p.error = [](const QString& text, QWidget* parent) { QMessageBox::critical(parent, QStringLiteral("Preview"), text); };
  prompts_ = std::move(p);
}

void PreviewWindow::buildUi() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("previewTools"));
  layout->addWidget(bar);

  auto add = [&](const char* name, const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = bar->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add("actionPrint", QStringLiteral("Print"), QKeySequence::Print, [this] { print(); });
  add("actionOpen", QStringLiteral("Open"), QKeySequence::Open, [this] { openPreparedCommand(); });
  add("actionSave", QStringLiteral("Save"), QKeySequence::Save, [this] { savePreparedCommand(); });
  auto* exportButton = new QToolButton(bar);
  exportButton->setObjectName(QStringLiteral("exportButton"));
  exportButton->setText(QStringLiteral("Export"));
  exportButton->setPopupMode(QToolButton::InstantPopup);
  exportMenu_ = new QMenu(exportButton);
  exportMenu_->setObjectName(QStringLiteral("exportMenu"));
  exportButton->setMenu(exportMenu_);
  bar->addWidget(exportButton);
  buildExportMenu();
  bar->addSeparator();

  zoomBox_ = new QComboBox(bar);
  zoomBox_->setObjectName(QStringLiteral("zoomBox"));
  zoomBox_->setEditable(true);
  zoomBox_->addItems({QStringLiteral("Whole page"), QStringLiteral("Page width"), QStringLiteral("50%"),
                      QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("150%"), QStringLiteral("200%")});
  connect(zoomBox_, &QComboBox::textActivated, this, [this](const QString& t) {
    if (t == QStringLiteral("Whole page")) return zoomWholePage();
    if (t == QStringLiteral("Page width")) return zoomPageWidth();
    QString n = t;
    n.remove(QLatin1Char('%'));
    bool ok = false;
    const double v = n.trimmed().toDouble(&ok);
    if (ok) setZoomPercent(v);
    else updateZoom();
  });
  bar->addWidget(zoomBox_);
  add("actionWholePage", QStringLiteral("Whole page"), QKeySequence(), [this] { zoomWholePage(); });
  add("actionPageWidth", QStringLiteral("Page width"), QKeySequence(), [this] { zoomPageWidth(); });
  add("actionZoomIn", QStringLiteral("Zoom in"), QKeySequence::ZoomIn, [this] { wheelZoom(1); });
  add("actionZoomOut", QStringLiteral("Zoom out"), QKeySequence::ZoomOut, [this] { wheelZoom(-1); });
  bar->addSeparator();

  findBox_ = new QLineEdit(bar);
  findBox_->setObjectName(QStringLiteral("findBox"));
  findBox_->setPlaceholderText(QStringLiteral("Find"));
  findBox_->setMaximumWidth(160);
  connect(findBox_, &QLineEdit::returnPressed, this, [this] {
    if (findBox_->text() == findText_ && !matches_.empty())
      findNext();
    else
      find(findBox_->text());
  });
  bar->addWidget(findBox_);
  add("actionFind", QStringLiteral("Find"), QKeySequence::Find, [this] { find(findBox_->text()); });
  add("actionFindPrevious", QStringLiteral("Previous match"), QKeySequence::FindPrevious, [this] { findPrevious(); });
  add("actionFindNext", QStringLiteral("Next match"), QKeySequence::FindNext, [this] { findNext(); });
  bar->addSeparator();

  QAction* outlineAction = add("actionOutline", QStringLiteral("Outline"), QKeySequence(), [] {});
  outlineAction->setCheckable(true);
  outlineAction->setChecked(true);
  add("actionPageSetup", QStringLiteral("Page setup"), QKeySequence(), [this] { pageSetupCommand(); });
  QAction* thumbsAction = add("actionThumbnails", QStringLiteral("Thumbnails"), QKeySequence(), [] {});
  thumbsAction->setCheckable(true);
  thumbsAction->setChecked(true);
  QAction* edit = add("actionEdit", QStringLiteral("Edit"), QKeySequence(), [this] {
    if (edit_) edit_(*this);
  });
  edit->setEnabled(false);  // opens the designer, which this installation does not have yet
  edit->setToolTip(QStringLiteral("Editing needs the report designer"));
  bar->addSeparator();

  add("actionFirstPage", QStringLiteral("First"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { firstPage(); });
  add("actionPreviousPage", QStringLiteral("Previous"), QKeySequence(Qt::Key_PageUp), [this] { previousPage(); });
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
  add("actionNextPage", QStringLiteral("Next"), QKeySequence(Qt::Key_PageDown), [this] { nextPage(); });
  add("actionLastPage", QStringLiteral("Last"), QKeySequence(Qt::CTRL | Qt::Key_End), [this] { lastPage(); });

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
  thumbs_->setIconSize(QSize(110, 150));
  connect(thumbs_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row != page_) goToPage(row);
  });
  connect(thumbsAction, &QAction::toggled, thumbs_, &QWidget::setVisible);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 0);
  split->setSizes({180, 660, 150});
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
  if (!report_.name.isEmpty()) setWindowTitle(QStringLiteral("Preview - ") + report_.name);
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
    a->setToolTip(edit_ ? QStringLiteral("Edit the report in the designer") : QStringLiteral("Editing needs the report designer"));
  }
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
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
    auto* top = new QTreeWidgetItem(outline_, {QStringLiteral("Page %1").arg(i + 1)});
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
  pageLabel_->setText(QStringLiteral(" of %1 ").arg(pageCount()));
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
  view_->setPage(page, perMm, std::move(marks), current);
  if (zoomMode_ == ZoomMode::Percent) zoomBox_->setEditText(QStringLiteral("%1%").arg(std::lround(percent_)));
}

void PreviewWindow::zoomWholePage() {
  zoomMode_ = ZoomMode::WholePage;
  zoomBox_->setCurrentIndex(0);
  updateZoom();
}

void PreviewWindow::zoomPageWidth() {
  zoomMode_ = ZoomMode::PageWidth;
  zoomBox_->setCurrentIndex(1);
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
    prompts_.error(QStringLiteral("The report could not be printed."), this);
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
  QString path = prompts_.saveFile(kPreparedFilter, QStringLiteral("fpx"), this);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".fpx");
  QString error;
  if (!savePrepared(path, &error)) prompts_.error(error, this);
}

void PreviewWindow::openPreparedCommand() {
  const QString path = prompts_.openFile(kPreparedFilter, this);
  if (path.isEmpty()) return;
  QString error;
  if (!openPrepared(path, &error))
    prompts_.error(QStringLiteral("\"%1\" is not a prepared report: %2").arg(QFileInfo(path).fileName(), error), this);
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
  d.setWindowTitle(QStringLiteral("Page setup"));
  auto* form = new QFormLayout(&d);
  struct Paper {
    const char* name;
    double w, h;
  };
  static const Paper papers[] = {{"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"B5", 176, 250},
                                 {"Letter", 215.9, 279.4}};
  auto* paper = new QComboBox(&d);
  paper->setObjectName(QStringLiteral("paper"));
  for (const Paper& p : papers) paper->addItem(QString::fromLatin1(p.name));
  paper->addItem(QStringLiteral("Custom"));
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
  auto* portraitButton = new QRadioButton(QStringLiteral("Portrait"), &d);
  auto* landscapeButton = new QRadioButton(QStringLiteral("Landscape"), &d);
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
  form->addRow(QStringLiteral("Paper"), paper);
  form->addRow(QStringLiteral("Width (mm)"), w);
  form->addRow(QStringLiteral("Height (mm)"), h);
  auto* orientation = new QHBoxLayout;
  orientation->addWidget(portraitButton);
  orientation->addWidget(landscapeButton);
  form->addRow(QStringLiteral("Orientation"), orientation);
  form->addRow(QStringLiteral("Left margin (mm)"), left);
  form->addRow(QStringLiteral("Top margin (mm)"), top);
  form->addRow(QStringLiteral("Right margin (mm)"), right);
  form->addRow(QStringLiteral("Bottom margin (mm)"), bottom);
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
    QMessageBox::warning(parent, QStringLiteral("Page setup"), QStringLiteral("The margins leave no room for the report."));
    return false;
  }
  setup = s;
  return true;
}

}  // namespace kqb::ui::report
