// Pictures: one file per page. BMP, JPEG and TIFF through Qt's image writers (TIFF from the image-formats plugin),
// GIF through giflib (Qt reads GIF but cannot write it).
#include <gif_lib.h>

#include <QBuffer>
#include <QImageWriter>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"

namespace kqb::ui::report {

using namespace detail;

namespace {

int WriteToByteArray(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  return length;
}

// The page as a GIF of at most 256 colours.
bool EncodeGif(const QImage& page, QByteArray* out, QString* why) {
  QImage indexed = page.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  QList<QRgb> table = indexed.colorTable();
  int colours = 2;  // giflib wants a power of two
  while (colours < table.size()) colours *= 2;
  while (table.size() < colours) table.push_back(qRgb(0, 0, 0));
  std::vector<GifColorType> palette(static_cast<size_t>(colours));
  for (int i = 0; i < colours; ++i)
    palette[static_cast<size_t>(i)] = {static_cast<GifByteType>(qRed(table[i])),
                                       static_cast<GifByteType>(qGreen(table[i])),
                                       static_cast<GifByteType>(qBlue(table[i]))};
  int status = 0;
  GifFileType* gif = EGifOpen(out, WriteToByteArray, &status);
  if (!gif) {
    if (why) *why = QString::fromUtf8(GifErrorString(status));
    return false;
  }
  ColorMapObject* map = GifMakeMapObject(colours, palette.data());
  bool ok = map && EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < indexed.height(); ++y)
    ok = EGifPutLine(gif, const_cast<GifByteType*>(indexed.constScanLine(y)), indexed.width()) == GIF_OK;
  if (!ok && why) *why = QString::fromUtf8(GifErrorString(gif->Error));
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &status) != GIF_OK && ok) {
    ok = false;
    if (why) *why = QString::fromUtf8(GifErrorString(status));
  }
  return ok;
}

bool Encode(const QImage& page, const QByteArray& format, const PictureOptions& options, QByteArray* out,
            QString* why) {
  QImage image = page;
  if (options.monochrome)
    image =
        (format == "jpeg" || format == "gif")
            ? page.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
            : page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  if (format == "gif") return EncodeGif(image.convertToFormat(QImage::Format_RGB32), out, why);
  QBuffer buffer(out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (format == "jpeg") {
    writer.setQuality(std::clamp(options.jpegQuality, 1, 100));
    if (image.format() == QImage::Format_Mono) image = image.convertToFormat(QImage::Format_Grayscale8);
  }
  if (format == "tiff") writer.setCompression(1);  // LZW
  if (writer.write(image)) return true;
  if (why) *why = writer.errorString();
  return false;
}

bool ExportPictures(const PreparedReport& report, const QString& path, const QByteArray& format,
                    const PictureOptions& options, QString* error) {
  if (!CheckReport(report, error)) return false;
  if (format != "gif" && !QImageWriter::supportedImageFormats().contains(format)) {
    SetError(error, QStringLiteral("本机无法写入 %1 图片").arg(QString::fromLatin1(format.toUpper())));
    return false;
  }
  const int dpi = std::clamp(options.dpi, 10, 1200);
  std::vector<ExportOutput> files;
  for (const PreparedPage& page : report.pages) {
    QByteArray bytes;
    QString why = QStringLiteral("页面尺寸无效");
    const QImage image = PageImage(page, dpi);
    if (image.isNull() || !Encode(image, format, options, &bytes, &why)) {
      SetError(error, QStringLiteral("%1 图片无法生成：%2").arg(QString::fromLatin1(format.toUpper()), why));
      return false;
    }
    ExportOutput file;
    file.path = PagePath(path, static_cast<int>(files.size()));
    file.bytes = std::move(bytes);
    files.push_back(std::move(file));
  }
  // Every page or none.
  return WriteAllOrNothing(files, error);
}

}  // namespace

bool ExportBmp(const PreparedReport& report, const QString& path, const PictureOptions& options, QString* error) {
  return ExportPictures(report, path, "bmp", options, error);
}
bool ExportJpeg(const PreparedReport& report, const QString& path, const PictureOptions& options, QString* error) {
  return ExportPictures(report, path, "jpeg", options, error);
}
bool ExportTiff(const PreparedReport& report, const QString& path, const PictureOptions& options, QString* error) {
  return ExportPictures(report, path, "tiff", options, error);
}
bool ExportGif(const PreparedReport& report, const QString& path, const PictureOptions& options, QString* error) {
  return ExportPictures(report, path, "gif", options, error);
}

}  // namespace kqb::ui::report
