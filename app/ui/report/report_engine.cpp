#include "app/ui/report/report_engine.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "app/ui/report/preview_window.h"
#include "platform/codec.h"
#include "platform/fileio.h"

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
  return LayOutReport(tpl_, setup_);
}

void ReportDocument::showPreview(QWidget* parent) {
  if (tpl_.isEmpty()) return;
  PreviewWindow preview(parent);
  preview.setSource(
      [this](const std::optional<PageSetup>& setup) {
        setup_ = setup;
        return prepare();
      },
      setup_ ? *setup_ : (tpl_.pages().empty() ? PageSetup{} : PageSetupOf(*tpl_.pages().front())));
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
bool PaintPages(const PreparedReport& report, QPagedPaintDevice& dev, QPainter& painter, int from, int to,
                int copies) {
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

// Every export goes through the one durable whole-file save (temporary file, flushed, renamed, folder flushed).
bool SaveWhole(const QString& path, const QByteArray& bytes, QString* error) {
  if (WriteFileAtomic(std::filesystem::path(path.toStdString()),
                      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))))
    return true;
  if (error) *error = QStringLiteral("\"%1\" cannot be written").arg(path);
  return false;
}

QString PagePath(const QString& path, int page) {
  if (page == 0) return path;
  const QFileInfo info(path);
  const QString base = info.completeBaseName() + QStringLiteral("_%1").arg(page + 1);
  return info.dir().filePath(info.suffix().isEmpty() ? base : base + QLatin1Char('.') + info.suffix());
}

QString NoReport() { return QStringLiteral("the report has no page"); }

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

QImage PageImage(const PreparedPage& page, int dpi) {
  if (page.sizeMm.isEmpty() || dpi <= 0) return {};
  const QSize px(static_cast<int>(std::lround(page.sizeMm.width() / 25.4 * dpi)),
                 static_cast<int>(std::lround(page.sizeMm.height() / 25.4 * dpi)));
  if (static_cast<double>(px.width()) * px.height() > 400e6) return {};
  QImage img(px, QImage::Format_RGB32);
  if (img.isNull()) return {};
  img.fill(Qt::white);
  img.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
  img.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
  QPainter painter(&img);
  PaintPage(painter, page, QRectF(QPointF(0, 0), QSizeF(px)));
  return img;
}

QStringList PageTextLines(const PreparedPage& page, const QString& separator) {
  QStringList lines;
  std::vector<const PreparedItem*> texts;
  for (const PreparedItem& it : page.items)
    if (it.kind == PreparedItem::Kind::Text && !it.text.trimmed().isEmpty()) texts.push_back(&it);
  std::stable_sort(texts.begin(), texts.end(),
                   [](const PreparedItem* a, const PreparedItem* b) { return a->rectMm.top() < b->rectMm.top(); });
  std::size_t i = 0;
  while (i < texts.size()) {
    const double limit = texts[i]->rectMm.top() + texts[i]->rectMm.height() / 2;
    std::size_t j = i;
    while (j < texts.size() && texts[j]->rectMm.top() < limit) ++j;
    std::vector<const PreparedItem*> row(texts.begin() + static_cast<std::ptrdiff_t>(i),
                                         texts.begin() + static_cast<std::ptrdiff_t>(j));
    std::stable_sort(row.begin(), row.end(),
                     [](const PreparedItem* a, const PreparedItem* b) { return a->rectMm.left() < b->rectMm.left(); });
    QStringList parts;
    for (const PreparedItem* m : row) {
      QString t = m->text;
      t.replace(QLatin1String("\r\n"), QLatin1String(" "));
      t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
      parts.push_back(t.trimmed());
    }
    lines.push_back(parts.join(separator));
    i = j;
  }
  return lines;
}

std::vector<BasicExport> BasicExports() {
  std::vector<BasicExport> out;
  out.push_back({BasicExport::Kind::Pdf, QStringLiteral("PDF"), QStringLiteral("PDF(*.pdf)"), QStringLiteral("pdf"), {}});
  const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
  const std::pair<const char*, const char*> pictures[] = {{"bmp", "BMP"}, {"jpg", "JPEG"}, {"tif", "TIFF"},
                                                          {"gif", "GIF"}};
  for (const auto& [suffix, name] : pictures) {
    const QByteArray fmt = QByteArray(name).toLower();
    if (!writable.contains(fmt) && !writable.contains(QByteArray(suffix))) continue;
    out.push_back({BasicExport::Kind::Image, QString::fromLatin1(name),
                   QStringLiteral("%1(*.%2)").arg(QString::fromLatin1(name), QString::fromLatin1(suffix)),
                   QString::fromLatin1(suffix), QByteArray(suffix)});
  }
  out.push_back({BasicExport::Kind::Text, QStringLiteral("Text"), QStringLiteral("Text(*.txt)"), QStringLiteral("txt"), {}});
  out.push_back({BasicExport::Kind::Csv, QStringLiteral("CSV"), QStringLiteral("CSV(*.csv)"), QStringLiteral("csv"), {}});
  return out;
}

bool ExportPdf(const PreparedReport& report, const QString& path, QString* error) {
  if (report.pages.empty()) {
    if (error) *error = NoReport();
    return false;
  }
  QByteArray bytes;
  bool ok = false;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("KQB7100D"));
    writer.setTitle(report.name);
    writer.setPageLayout(LayoutOf(report.pages.front()));
    QPainter painter;
    if (painter.begin(&writer)) {
      ok = PaintPages(report, writer, painter, 0, static_cast<int>(report.pages.size()) - 1, 1);
      ok = painter.end() && ok;
    }
  }
  if (!ok) {
    if (error) *error = QStringLiteral("the PDF could not be drawn");
    return false;
  }
  return SaveWhole(path, bytes, error);
}

bool ExportImages(const PreparedReport& report, const QString& path, const QByteArray& format, int dpi,
                  QString* error) {
  if (report.pages.empty()) {
    if (error) *error = NoReport();
    return false;
  }
  for (std::size_t i = 0; i < report.pages.size(); ++i) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(PageImage(report.pages[i], dpi))) {
      if (error) *error = writer.errorString();
      return false;
    }
    if (!SaveWhole(PagePath(path, static_cast<int>(i)), bytes, error)) return false;
  }
  return true;
}

bool ExportText(const PreparedReport& report, const QString& path, const QString& separator, QString* error) {
  if (report.pages.empty()) {
    if (error) *error = NoReport();
    return false;
  }
  QString all;
  for (std::size_t i = 0; i < report.pages.size(); ++i) {
    if (i > 0) all += QStringLiteral("\r\n");
    for (const QString& line : PageTextLines(report.pages[i], separator)) all += line + QStringLiteral("\r\n");
  }
  const std::string gbk = Utf8ToGbk(all.toStdString());
  return SaveWhole(path, QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size())), error);
}

bool RunBasicExport(const PreparedReport& report, const BasicExport& e, const QString& path, QString* error) {
  switch (e.kind) {
    case BasicExport::Kind::Pdf:
      return ExportPdf(report, path, error);
    case BasicExport::Kind::Image:
      return ExportImages(report, path, e.imageFormat, 150, error);
    case BasicExport::Kind::Text:
      return ExportText(report, path, QStringLiteral(" "), error);
    case BasicExport::Kind::Csv:
      return ExportText(report, path, QStringLiteral(";"), error);
  }
  return false;
}

}  // namespace kqb::ui::report
