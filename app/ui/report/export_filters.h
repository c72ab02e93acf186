// The export filters of the report: every format a prepared report can be written to, each writing its file whole
// or not at all. The preview builds its export menu from ExportFilters() and calls RunExport, which asks the
// filter's options (where the format has any) and the file name. The Export* functions below are the dialog-free
// path: the report, a path and the filter's options.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <vector>

#include "app/ui/report/prepared_report.h"

class QWidget;

namespace kqb::ui::report {

struct ExportFilterInfo {
  QString id;          // "pdf", "html", "rtf", "xls", "xml", "bmp", "jpeg", "tiff", "gif", "csv", "txt", "mail", "prn"
  QString caption;     // the menu entry
  QString fileFilter;  // the save dialog's filter; empty for a filter that writes no file of its own (mail)
  QString suffix;      // what a file name without one gets
};

// Every filter, in the preview's menu order.
std::vector<ExportFilterInfo> ExportFilters();

// Asks the filter's options (where the format has any) and the file name, writes it whole or not at all; false when
// cancelled or failed (error says why; empty when cancelled).
bool RunExport(QWidget* parent, const PreparedReport& report, const QString& filterId, QString* error);

// ---- The filters, dialog-free. Each returns false and says why in error (when given); the file is then untouched.

struct PdfOptions {
  QString title;          // the document title; empty: the report's name
  int resolution = 1200;  // dots per inch of the drawing (text stays text, fonts embedded)
};
bool ExportPdf(const PreparedReport& report, const QString& path, const PdfOptions& options, QString* error);

struct HtmlOptions {
  QString title;               // empty: the report's name
  bool embedPictures = false;  // pictures inside the page as data: addresses, else in "<name>_files" beside it
  int pictureDpi = 150;        // resolution of drawn objects (charts, bar codes) turned into pictures
};
// One .html file with every page as a block of positioned text; pictures as PNG files in the folder
// "<base name>_files" beside it (replaced as a whole, together with the page: both or neither), or embedded.
bool ExportHtml(const PreparedReport& report, const QString& path, const HtmlOptions& options, QString* error);

struct RtfOptions {
  int pictureDpi = 150;  // resolution of drawn objects turned into pictures
};
// Text in positioned frames with their fonts, pictures as PNG, lines and shapes as drawing shapes; one section per
// page.
bool ExportRtf(const PreparedReport& report, const QString& path, const RtfOptions& options, QString* error);

struct SpreadsheetOptions {
  QString sheetName;  // empty: "Report"; at most 31 characters, none of : \ / ? * [ ]
};
// One sheet; every memo's text in the cell its position gives (columns at the distinct left edges of the memos,
// rows at their distinct top edges, pages one below the other).
bool ExportXls(const PreparedReport& report, const QString& path, const SpreadsheetOptions& options, QString* error);
// The same sheet in the Excel 2003 XML spreadsheet format, with column widths, row heights and the memos' fonts.
bool ExportXmlSpreadsheet(const PreparedReport& report, const QString& path, const SpreadsheetOptions& options,
                          QString* error);

struct PictureOptions {
  int dpi = 150;
  int jpegQuality = 90;     // 1 to 100, JPEG only
  bool monochrome = false;  // black and white (TIFF and BMP as 1 bit per pixel)
};
// One picture per page: the first at path, page n (from 2) at "<base name>_<n>.<suffix>" beside it. Every page or
// none: all are drawn, encoded and written under temporary names before they take their places.
bool ExportBmp(const PreparedReport& report, const QString& path, const PictureOptions& options, QString* error);
bool ExportJpeg(const PreparedReport& report, const QString& path, const PictureOptions& options, QString* error);
bool ExportTiff(const PreparedReport& report, const QString& path, const PictureOptions& options, QString* error);
bool ExportGif(const PreparedReport& report, const QString& path, const PictureOptions& options, QString* error);

// The texts of a page line by line, top to bottom: the memos whose tops lie within the upper half of a line's
// first memo make one line, left to right, joined by separator; line breaks inside a memo become blanks.
QStringList TextLines(const PreparedPage& page, const QString& separator);
// Every page's lines as GBK text with CR LF, pages parted by an empty line: ";" between the memos of a line for CSV,
// a blank for plain text.
bool ExportCsv(const PreparedReport& report, const QString& path, QString* error);
bool ExportText(const PreparedReport& report, const QString& path, QString* error);

// ---- Dot-matrix printer: the pages as text lines on a grid of characters with ESC/P codes.
struct DotMatrixOptions {
  int columns = 80;                // characters across the page (10 per inch on a narrow carriage)
  double lineHeightMm = 25.4 / 6;  // 6 lines per inch
  bool bold = true;                // bold memos printed with ESC E ... ESC F
  bool pageFeed = true;            // a form feed after each page, else the pages follow each other
  bool chineseMode = true;         // GBK text with FS & ... FS . around it when a page holds Chinese characters
};
// The bytes sent to the printer: ESC @, then each page's lines (CR LF), then a form feed.
QByteArray DotMatrixBytes(const PreparedReport& report, const DotMatrixOptions& options);
bool ExportDotMatrixFile(const PreparedReport& report, const QString& path, const DotMatrixOptions& options,
                         QString* error);
// The printer queues CUPS knows (names as CUPS gives them), the default one first.
QStringList DotMatrixQueues();
// Sends the bytes raw to the CUPS queue of that name (one of DotMatrixQueues()).
bool PrintDotMatrix(const PreparedReport& report, const QString& queue, const DotMatrixOptions& options,
                    QString* error);

// ---- Mail: the report exported in a chosen format and sent by SMTP as an attachment.
struct MailSettings {
  enum class Security { None, StartTls, Tls };
  QString server;
  int port = 25;
  Security security = Security::None;
  QString user;       // empty: no log-in
  QString sender;     // one address
  QString recipient;  // one or more addresses, parted by ";" or ","
  QString subject;
  QString text;
  QString format = QStringLiteral("pdf");  // the id of the filter whose file is attached
};
// What the dialog remembers, from the settings file (GBK ini, section [Mail]); the password is never there.
MailSettings LoadMailSettings(const std::filesystem::path& file);
bool SaveMailSettings(const std::filesystem::path& file, const MailSettings& settings);
// The settings file of the running program: "ReportMail.ini" in the working folder.
std::filesystem::path MailSettingsFile();

struct MailAttachment {
  QString fileName;
  QByteArray contentType;
  QByteArray bytes;
};
// The message as sent (MIME, CR LF): the text, then each attachment in base64. Empty and error when an address,
// the subject or a file name holds a line break, or no recipient is given.
QByteArray BuildMailMessage(const MailSettings& settings, const std::vector<MailAttachment>& attachments,
                            QString* error);
// Exports the report in settings.format (HTML with its pictures embedded) into a temporary folder and sends it;
// message, when given, receives the bytes sent. The password is used for this call only.
bool SendReportByMail(const PreparedReport& report, const MailSettings& settings, const QString& password,
                      QString* error, QByteArray* message = nullptr);

}  // namespace kqb::ui::report
