#include "app/ui/report/report_engine.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "app/ui/report/dialog_page.h"
#include "app/ui/report/filters/export_common.h"
#include "app/ui/report/preview_window.h"

namespace kqb::ui::report {

bool ReportDocument::loadFromFile(const QString& path, QString* error) {
  setup_.reset();
  return tpl_.loadFile(path, error);
}

bool ReportDocument::loadFromData(const QByteArray& xml, QString* error) {
  setup_.reset();
  return tpl_.load(xml, error);
}

void ReportDocument::clear() {
  tpl_.clear();
  setup_.reset();
}

PreparedReport ReportDocument::prepare() const {
  if (tpl_.isEmpty()) return {};
  PreparedReport out;
  if (!tables_.empty()) {  // cross views over the tables: laid out from a copy that holds their cells
    ReportTemplate filled;
    filled.copyFrom(tpl_);
    out = FillCrossTables(filled, tables_) > 0 ? LayOutReport(filled, setup_) : LayOutReport(tpl_, setup_);
  } else {
    out = LayOutReport(tpl_, setup_);
  }
  ApplyReportVariables(out, variables_);
  return out;
}

namespace {

ReportDesigner& Designer() {
  static ReportDesigner designer;
  return designer;
}

}  // namespace

void SetReportDesigner(ReportDesigner designer) { Designer() = std::move(designer); }

void ApplyPreviewOptions(const ReportTemplate& tpl, PreviewWindow& preview) {
  const ReportObject* root = tpl.root();
  if (!root) return;
  const QString mode = root->property(QStringLiteral("PreviewOptions.ZoomMode"));
  const std::optional<double> zoom = ParseReportNumber(root->property(QStringLiteral("PreviewOptions.Zoom")));
  if (mode == u"zmPageWidth") preview.setInitialZoom(PreviewWindow::ZoomMode::PageWidth);
  else if ((mode.isEmpty() || mode == u"zmDefault") && zoom && *zoom > 0)
    preview.setInitialZoom(PreviewWindow::ZoomMode::Percent, *zoom * 100);
  else preview.setInitialZoom(PreviewWindow::ZoomMode::WholePage);
  if (root->flag(QStringLiteral("PreviewOptions.Maximized"), false)) preview.setWindowState(Qt::WindowMaximized);
}

void ReportDocument::showPreview(QWidget* parent) {
  if (tpl_.isEmpty()) return;
  if (!DialogPagesOf(tpl_).empty()) {
    ReportVariables values;
    if (!RunDialogPages(tpl_, &values, parent)) return;
    variables_ = std::move(values);
  }
  PreviewWindow preview(parent);
  auto show = [this, &preview] {
    preview.setSource(
        [this](const std::optional<PageSetup>& setup) {
          if (setup) setup_ = setup;
          return prepare();
        },
        setup_ ? *setup_ : (tpl_.pages().empty() ? PageSetup{} : PageSetupOf(*tpl_.pages().front())));
  };
  show();
  ApplyPreviewOptions(tpl_, preview);
  if (ReportDesigner designer = Designer())
    preview.setEditHandler([this, designer, show](PreviewWindow& window) {
      if (designer(*this, &window)) show();
    });
  preview.exec();
}

namespace {

QPageLayout LayoutOf(const PreparedPage& page) {
  // The page size as printed; a landscape page is described as the turned portrait sheet.
  QSizeF portrait = page.sizeMm;
  const bool landscape = portrait.width() > portrait.height();
  if (landscape) portrait.transpose();
  return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

// Paints the pages [from, to] (0-based) on a paged device, one page each, each at its own size.
bool PaintPages(const PreparedReport& report, QPagedPaintDevice& dev, QPainter& painter, int from, int to, int copies) {
  bool first = true;
  for (int copy = 0; copy < std::max(1, copies); ++copy)
    for (int i = from; i <= to; ++i) {
      const PreparedPage& page = report.pages[static_cast<size_t>(i)];
      if (!first) {
        dev.setPageLayout(LayoutOf(page));
        if (!dev.newPage()) return false;
      }
      first = false;
      PaintPage(painter, page, QRectF(0, 0, dev.width(), dev.height()));
    }
  return true;
}

}  // namespace

bool PrintReport(const PreparedReport& report, QPrinter& printer, int fromPage, int toPage) {
  const int n = static_cast<int>(report.pages.size());
  if (n == 0) return false;
  const int from = std::clamp(fromPage, 1, n) - 1;
  const int to = (toPage <= 0 ? n : std::clamp(toPage, from + 1, n)) - 1;
  // The printer makes the copies where it can; otherwise they are painted one after the other.
  const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
  printer.setFullPage(true);
  printer.setPageLayout(LayoutOf(report.pages[static_cast<size_t>(from)]));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const bool ok = PaintPages(report, printer, painter, from, to, copies);
  painter.end();
  return ok;
}

QImage PageImage(const PreparedPage& page, int dpi) { return detail::PageImage(page, dpi); }

}  // namespace kqb::ui::report
