// PDF: every page drawn through QPdfWriter, so text stays text (searchable) and its fonts are embedded.
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"

namespace kqb::ui::report {

using namespace detail;

namespace {

QPageLayout LayoutOf(const PreparedPage& page) {
  const QSizeF mm = page.sizeMm;
  const bool landscape = mm.width() > mm.height();
  // QPageSize takes the portrait size; the orientation turns it.
  const QSizeF portrait = landscape ? mm.transposed() : mm;
  return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

}  // namespace

bool ExportPdf(const PreparedReport& report, const QString& path, const PdfOptions& options, QString* error) {
  if (!CheckReport(report, error)) return false;
  for (const PreparedPage& page : report.pages)
    if (!(page.sizeMm.width() > 0) || !(page.sizeMm.height() > 0)) {
      SetError(error, QStringLiteral("报表页面尺寸无效"));
      return false;
    }
  QByteArray bytes;
  bool ok = false;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(std::clamp(options.resolution, 72, 2400));
    writer.setCreator(QStringLiteral("KQB7100D"));
    writer.setTitle(options.title.isEmpty() ? report.name : options.title);
    writer.setPageLayout(LayoutOf(report.pages.front()));
    QPainter painter;
    if (painter.begin(&writer)) {
      ok = true;
      for (size_t i = 0; i < report.pages.size() && ok; ++i) {
        const PreparedPage& page = report.pages[i];
        if (i > 0) {
          writer.setPageLayout(LayoutOf(page));
          ok = writer.newPage();
        }
        if (ok) PaintPage(painter, page, QRectF(0, 0, writer.width(), writer.height()));
      }
      ok = painter.end() && ok;
    }
  }
  if (!ok || bytes.isEmpty()) {
    SetError(error, QStringLiteral("PDF 文件无法生成"));
    return false;
  }
  return WriteWhole(path, bytes, error);
}

}  // namespace kqb::ui::report
