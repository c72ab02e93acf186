// Excel 8.0 (.xls): the memos' texts on the cell grid, one sheet, through the BIFF8 writer.
#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"

#include "platform/xls/xls.h"

namespace kqb::ui::report {

using namespace detail;

bool ExportXls(const PreparedReport& report, const QString& path, const SpreadsheetOptions& options, QString* error) {
  if (!CheckReport(report, error)) return false;
  const QString name = SheetNameOf(options, error);
  if (name.isEmpty()) return false;
  const CellGrid grid = LayoutCells(report);
  XlsSheet sheet;
  sheet.name = name.toStdString();
  sheet.rows.resize(grid.rowHeightsMm.size());
  for (const GridCell& cell : grid.cells) {
    auto& row = sheet.rows[static_cast<size_t>(cell.row)];
    if (row.size() <= static_cast<size_t>(cell.column)) row.resize(static_cast<size_t>(cell.column) + 1);
    row[static_cast<size_t>(cell.column)] = XlsCell(cell.text.toStdString());
  }
  // Widths in characters of the default font: about 2 mm each.
  for (double mm : grid.columnWidthsMm) sheet.columnWidths.push_back(std::max(1.0, mm / 2.0));
  std::string why;
  const std::optional<std::string> bytes = BuildXlsWorkbook({sheet}, &why);
  if (!bytes) {
    SetError(error, QStringLiteral("Excel 文件无法生成：%1").arg(QString::fromStdString(why)));
    return false;
  }
  return WriteWhole(path, QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())), error);
}

}  // namespace kqb::ui::report
