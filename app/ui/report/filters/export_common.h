// What the export filters share: the all-or-nothing file write, page pictures, and the placing of memos on a grid
// of cells or characters.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/ui/report/prepared_report.h"

namespace kqb::ui::report {
struct SpreadsheetOptions;
struct MailSettings;
}  // namespace kqb::ui::report

namespace kqb::ui::report::detail {

std::filesystem::path ToPath(const QString& path);
QString FromPath(const std::filesystem::path& path);

// False and the program's message when the report has no page.
bool CheckReport(const PreparedReport& report, QString* error);
// Replaces the file with bytes in one step; false and a message naming the file when it cannot be written.
bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error);

// One file of an export that writes several (pages, a page and its pictures): a file's bytes, or a folder that is
// replaced as a whole by one holding exactly its files.
struct ExportOutput {
  QString path;
  QByteArray bytes;
  bool isFolder = false;
  std::vector<std::pair<QString, QByteArray>> folderFiles;  // a folder's files: name, bytes
};
// Writes every output or none: each first under a hidden temporary name beside its target (flushed to disk), then
// all are put in place by renames, in order. When any step fails, the outputs already put in place are taken back,
// the temporaries removed, and every target holds what it held before (or is absent again); false and a message
// naming what could not be written. A file never replaces a folder, nor a folder a file.
bool WriteAllOrNothing(const std::vector<ExportOutput>& outputs, QString* error);
void SetError(QString* error, const QString& text);

// The page drawn on white at the resolution.
QImage PageImage(const PreparedPage& page, int dpi);
QByteArray PngBytes(const QImage& image);
// An item that shows a picture (Picture, Graphic) as the picture to place over its rectangle: a Picture's own
// image, a Graphic drawn at the resolution. Null when it shows nothing.
QImage PictureOf(const PreparedItem& item, int dpi);

// The file of page n (from 0) of a file-per-page export: path itself, then "<base>_<n+1>.<suffix>" beside it.
QString PagePath(const QString& path, int page);

// A memo's text on one line: line breaks become blanks, blanks around it dropped.
QString OneLine(const QString& text);

// Memos placed on a grid of cells: a column at each distinct left edge, a row at each distinct top edge, the
// pages one below the other.
struct GridCell {
  int row = 0, column = 0;
  int columnSpan = 1;  // the columns the memo's width covers
  const PreparedItem* item = nullptr;
  QString text;  // line breaks kept as '\n'; two memos on one cell are joined by a blank
};
struct CellGrid {
  std::vector<double> columnWidthsMm;
  std::vector<double> rowHeightsMm;
  std::vector<GridCell> cells;  // by row, then column
};
CellGrid LayoutCells(const PreparedReport& report);

// The sheet name the options give ("Report" when empty); empty and the program's message when a spreadsheet
// cannot take it (1 to 31 characters, none of : \ / ? * [ ]).
QString SheetNameOf(const SpreadsheetOptions& options, QString* error);

}  // namespace kqb::ui::report::detail

namespace kqb::ui::report::detail {

// Writes the report with the filter of that id and its default options (HTML with its pictures embedded): the
// dialog-free export the mail filter attaches.
bool ExportWithDefaults(const PreparedReport& report, const QString& filterId, const QString& path, QString* error);

// The two halves of SendReportByMail: the message with the report attached (needs the user-interface thread, for
// drawing), and its delivery (any thread).
QByteArray BuildReportMail(const PreparedReport& report, const MailSettings& settings, QString* error);
bool SendMailMessage(const MailSettings& settings, const QString& password, const QByteArray& message, QString* error);

}  // namespace kqb::ui::report::detail
