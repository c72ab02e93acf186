// The Excel 2003 XML spreadsheet: the memos on the cell grid, with column widths, row heights, merged cells across
// a memo's width and one style per distinct font, alignment, frame and fill.
#include <QXmlStreamWriter>
#include <cmath>
#include <map>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"

namespace kqb::ui::report {

using namespace detail;

namespace detail {

QString SheetNameOf(const SpreadsheetOptions& options, QString* error) {
  const QString name = options.sheetName.isEmpty() ? QStringLiteral("Report") : options.sheetName;
  static const QString kForbidden = QStringLiteral(":\\/?*[]");
  bool ok = name.size() <= 31 && !name.trimmed().isEmpty();
  for (QChar c : name) ok = ok && !kForbidden.contains(c) && c.unicode() >= 0x20;
  if (ok) return name;
  SetError(error, QStringLiteral("工作表名称“%1”无效：须为 1 到 31 个字符，不含 : \\ / ? * [ ]").arg(name));
  return {};
}

}  // namespace detail

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

QString Pt(double mm) { return QString::number(mm * kPointsPerMm, 'f', 2); }

int BorderWeight(const PreparedFrame& f) { return f.widthMm > 0.6 ? 3 : f.widthMm > 0.3 ? 2 : 1; }

// What decides a memo cell's style; cells of equal keys share one style.
QString StyleKey(const PreparedItem& item) {
  const PreparedFont& f = item.font;
  const PreparedFrame& fr = item.frame;
  const int flags = int(item.wordWrap) | int(fr.left) << 1 | int(fr.top) << 2 | int(fr.right) << 3 |
                    int(fr.bottom) << 4 | int(f.bold) << 5 | int(f.italic) << 6 | int(f.underline) << 7 |
                    int(f.strikeOut) << 8;
  return QStringList{QString::number(static_cast<int>(item.hAlign)),
                     QString::number(static_cast<int>(item.vAlign)),
                     QString::number(flags),
                     QString::number(BorderWeight(fr)),
                     fr.colour.name(),
                     f.family,
                     QString::number(f.sizePt),
                     f.colour.name(),
                     item.fill.isValid() ? item.fill.name() : QString()}
      .join(QLatin1Char('|'));
}

QString Hex(const QColor& c) { return (c.isValid() ? c : QColor(Qt::black)).name().toUpper(); }

void WriteStyle(QXmlStreamWriter& w, const QString& ns, const QString& id, const PreparedItem& item) {
  static const char* const kH[] = {"Left", "Center", "Right", "Justify"};
  static const char* const kV[] = {"Top", "Center", "Bottom"};
  w.writeStartElement(ns, QStringLiteral("Style"));
  w.writeAttribute(ns, QStringLiteral("ID"), id);
  w.writeEmptyElement(ns, QStringLiteral("Alignment"));
  w.writeAttribute(ns, QStringLiteral("Horizontal"), QLatin1String(kH[static_cast<int>(item.hAlign)]));
  w.writeAttribute(ns, QStringLiteral("Vertical"), QLatin1String(kV[static_cast<int>(item.vAlign)]));
  if (item.wordWrap) w.writeAttribute(ns, QStringLiteral("WrapText"), QStringLiteral("1"));
  if (item.frame.any()) {
    w.writeStartElement(ns, QStringLiteral("Borders"));
    const std::pair<bool, const char*> sides[] = {
        {item.frame.left, "Left"}, {item.frame.top, "Top"}, {item.frame.right, "Right"}, {item.frame.bottom, "Bottom"}};
    for (const auto& [on, side] : sides) {
      if (!on) continue;
      w.writeEmptyElement(ns, QStringLiteral("Border"));
      w.writeAttribute(ns, QStringLiteral("Position"), QLatin1String(side));
      w.writeAttribute(ns, QStringLiteral("LineStyle"), QStringLiteral("Continuous"));
      w.writeAttribute(ns, QStringLiteral("Weight"), QString::number(BorderWeight(item.frame)));
      w.writeAttribute(ns, QStringLiteral("Color"), Hex(item.frame.colour));
    }
    w.writeEndElement();
  }
  const PreparedFont& f = item.font;
  w.writeEmptyElement(ns, QStringLiteral("Font"));
  w.writeAttribute(ns, QStringLiteral("FontName"), f.family.isEmpty() ? QStringLiteral("Arial") : f.family);
  w.writeAttribute(ns, QStringLiteral("Size"), QString::number(f.sizePt, 'g', 4));
  w.writeAttribute(ns, QStringLiteral("Color"), Hex(f.colour));
  if (f.bold) w.writeAttribute(ns, QStringLiteral("Bold"), QStringLiteral("1"));
  if (f.italic) w.writeAttribute(ns, QStringLiteral("Italic"), QStringLiteral("1"));
  if (f.underline) w.writeAttribute(ns, QStringLiteral("Underline"), QStringLiteral("Single"));
  if (f.strikeOut) w.writeAttribute(ns, QStringLiteral("StrikeThrough"), QStringLiteral("1"));
  if (item.fill.isValid()) {
    w.writeEmptyElement(ns, QStringLiteral("Interior"));
    w.writeAttribute(ns, QStringLiteral("Color"), Hex(item.fill));
    w.writeAttribute(ns, QStringLiteral("Pattern"), QStringLiteral("Solid"));
  }
  w.writeEndElement();
}

}  // namespace

bool ExportXmlSpreadsheet(const PreparedReport& report, const QString& path, const SpreadsheetOptions& options,
                          QString* error) {
  if (!CheckReport(report, error)) return false;
  const QString sheet = SheetNameOf(options, error);
  if (sheet.isEmpty()) return false;
  const CellGrid grid = LayoutCells(report);

  std::map<QString, QString> styleIds;  // style key -> id
  std::vector<std::pair<QString, const PreparedItem*>> styles;
  std::vector<QString> cellStyles;
  for (const GridCell& cell : grid.cells) {
    const QString key = StyleKey(*cell.item);
    auto it = styleIds.find(key);
    if (it == styleIds.end()) {
      it = styleIds.emplace(key, QStringLiteral("s%1").arg(styleIds.size() + 1)).first;
      styles.emplace_back(it->second, cell.item);
    }
    cellStyles.push_back(it->second);
  }

  const QString ns = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
  w.writeStartElement(QStringLiteral("Workbook"));
  w.writeDefaultNamespace(ns);
  w.writeNamespace(QStringLiteral("urn:schemas-microsoft-com:office:office"), QStringLiteral("o"));
  w.writeNamespace(QStringLiteral("urn:schemas-microsoft-com:office:excel"), QStringLiteral("x"));
  w.writeNamespace(ns, QStringLiteral("ss"));
  w.writeStartElement(QStringLiteral("urn:schemas-microsoft-com:office:office"), QStringLiteral("DocumentProperties"));
  w.writeTextElement(QStringLiteral("urn:schemas-microsoft-com:office:office"), QStringLiteral("Title"), report.name);
  w.writeEndElement();
  w.writeStartElement(ns, QStringLiteral("Styles"));
  w.writeStartElement(ns, QStringLiteral("Style"));
  w.writeAttribute(ns, QStringLiteral("ID"), QStringLiteral("Default"));
  w.writeAttribute(ns, QStringLiteral("Name"), QStringLiteral("Normal"));
  w.writeEmptyElement(ns, QStringLiteral("Alignment"));
  w.writeAttribute(ns, QStringLiteral("Vertical"), QStringLiteral("Top"));
  w.writeEndElement();
  for (const auto& [id, item] : styles) WriteStyle(w, ns, id, *item);
  w.writeEndElement();  // Styles
  w.writeStartElement(ns, QStringLiteral("Worksheet"));
  w.writeAttribute(ns, QStringLiteral("Name"), sheet);
  w.writeStartElement(ns, QStringLiteral("Table"));
  w.writeAttribute(ns, QStringLiteral("ExpandedColumnCount"),
                   QString::number(std::max<size_t>(1, grid.columnWidthsMm.size())));
  w.writeAttribute(ns, QStringLiteral("ExpandedRowCount"),
                   QString::number(std::max<size_t>(1, grid.rowHeightsMm.size())));
  for (double width : grid.columnWidthsMm) {
    w.writeEmptyElement(ns, QStringLiteral("Column"));
    w.writeAttribute(ns, QStringLiteral("Width"), Pt(width));
  }
  size_t next = 0;
  for (size_t row = 0; row < grid.rowHeightsMm.size(); ++row) {
    w.writeStartElement(ns, QStringLiteral("Row"));
    w.writeAttribute(ns, QStringLiteral("Height"), Pt(grid.rowHeightsMm[row]));
    for (; next < grid.cells.size() && grid.cells[next].row == static_cast<int>(row); ++next) {
      const GridCell& cell = grid.cells[next];
      w.writeStartElement(ns, QStringLiteral("Cell"));
      w.writeAttribute(ns, QStringLiteral("Index"), QString::number(cell.column + 1));
      if (cell.columnSpan > 1)
        w.writeAttribute(ns, QStringLiteral("MergeAcross"), QString::number(cell.columnSpan - 1));
      w.writeAttribute(ns, QStringLiteral("StyleID"), cellStyles[next]);
      w.writeStartElement(ns, QStringLiteral("Data"));
      w.writeAttribute(ns, QStringLiteral("Type"), QStringLiteral("String"));
      w.writeCharacters(cell.text);
      w.writeEndElement();
      w.writeEndElement();
    }
    w.writeEndElement();
  }
  w.writeEndElement();  // Table
  w.writeEndElement();  // Worksheet
  w.writeEndElement();  // Workbook
  w.writeEndDocument();
  return WriteWhole(path, out, error);
}

}  // namespace kqb::ui::report
