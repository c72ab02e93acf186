// The report objects beyond memo, picture, line, shape and the one-series chart, each drawn through the layout as a
// self-drawing item (filters that only place pictures take its raster):
//   <TfrxBarCodeView BarType="bcCode128|bcCode39|bcCodeEAN13|bcCodeQR" Text="..." Expression="[Memo44]"
//                    ShowText="True" Color= Frame.*/>      (TfrxBarcode2DView too)
//     the data is the text of the memo Expression names when the template has it, else Text; data the symbology
//     cannot encode draws nothing, and the reason is logged.
//   <TfrxRichView PropData="hex: 08 'RichEdit' 0A, a 32-bit little-endian length, the RTF text and a NUL"/>
//     (the bare RTF's hex in RichEdit.PropData, as earlier builds of this program wrote it, is read too)
//   <TfrxCheckBoxView Checked="True" CheckStyle="csCross|csCheck" CheckColor="0"/>
//   <TfrxChartView BottomAxisTitle= LeftAxisTitle=>
//     <TfrxSeriesItem ChartType="line|bar|point" SeriesColor= XSource= YSource=/> ...
//   <TfrxCrossView Cells="row|column|value;..." CornerText= TotalText="Total" CellWidth="80" CellHeight="20"
//                  ShowTotals="True"/>
//     the row and column captions in the order they first appear, each cell the sum of its values, with a total
//     column, a total row and the grand total; rows that reach below the page continue on the next pages.
//   <TfrxCrossView DataSetName="FlowList" RowField="BIN NO." ColumnField="BIN name" CellField="Flux(lm)"
//                  CellFunction="Sum|Count"/>
//     the cells from a table the report is given (ReportDocument::setTable; "FlowList" is the main window's flow
//     list at the time of the report), filled when the report is prepared in place of any Cells: one row per
//     distinct text of the RowField column, one column per distinct text of the ColumnField column (without one,
//     a single column captioned with the CellField or "Count"), each cell the number of table rows (Count, the
//     default without a CellField) or the sum of their CellField numbers (Sum; texts that are no number are left
//     out). Fields are column captions, matched without regard to case or surrounding spaces; the row and column
//     captions are in ascending order, numbers by value.
//   <TfrxOLEView Picture.PropData=/>  OLE servers are a Windows matter: the stored picture is drawn, else an empty
//     frame; the object and its data are kept in the template.
#pragma once
#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "app/ui/report/prepared_report.h"
#include "app/ui/report/report_layout.h"
#include "app/ui/report/report_template.h"

class QPainter;
class QTextDocument;

namespace kqb::ui::report {

// Adds the drawers of these kinds to the layout's table (the chart's replaces the one-series line chart only for
// charts with more than that).
void AddExtraObjectKinds(std::map<QString, ObjectDrawer>& drawers, const ObjectDrawer& lineChart);

// --- Bar codes ---
struct BarcodeSymbol {
  QString error;             // why the data cannot be encoded (empty on success)
  bool matrix = false;       // two-dimensional: drawn with square modules
  QSizeF size;               // the symbol's extent in its own units
  std::vector<QRectF> bars;  // dark modules in those units
};
// Every bar type of the format's bar-code view that libzint draws: 2 of 5 interleaved, industrial and matrix,
// Code 39 and 39 extended, Code 128 (A/B/C), Code 93 and 93 extended, MSI, PostNet, Codabar, EAN-8, EAN-13, UPC-A,
// UPC-E0, UPC-E1, the UPC supplements 2 and 5, EAN-128 (A/B/C), and the kinds later versions added (Code 11, GS1
// Code 128, USPS Intelligent Mail, Plessey, Telepen, QR, Data Matrix, PDF417, Aztec, MaxiCode). EAN and UPC take
// their digits with or without the check digit (a wrong one is refused).
BarcodeSymbol EncodeBarcode(const QString& barType, const QString& data);
bool IsKnownBarType(const QString& barType);
// The data a bar-code view encodes: a string constant Expression holds ('...'), or the text of the memo it names
// (brackets optional), else the view's Text.
QString BarcodeDataOf(const ReportObject& view);

// --- Rich text ---
struct RichRun {
  QString text;
  bool bold = false, italic = false, underline = false;
  double sizePt = 10;
  QColor colour = Qt::black;
  bool operator==(const RichRun&) const = default;
};
struct RichParagraph {
  PreparedItem::HAlign align = PreparedItem::HAlign::Left;
  std::vector<RichRun> runs;
  bool operator==(const RichParagraph&) const = default;
};
using RichText = std::vector<RichParagraph>;
// The RTF subset: groups, \b \i \ul (and their 0 forms), \fsN, \cfN with the colour table, \ql \qc \qr \qj, \par,
// \line, \tab, \'hh (GBK) and \uN; font tables, style sheets, pictures and other destinations are skipped.
RichText ParseRtf(const QByteArray& rtf);
QByteArray WriteRtf(const RichText& text, const QString& fontFamily = QStringLiteral("Arial"));
// The view's RTF text (from PropData, else RichEdit.PropData; empty, logged once, when it is damaged), and setting it
// (always PropData in the format's layout; RichEdit.PropData is dropped).
QByteArray RtfOf(const ReportObject& view);
void SetRtf(ReportObject& view, const QByteArray& rtf);
// The text as a document whose point sizes are device pixels at pixelsPerPt.
void FillTextDocument(QTextDocument& doc, const RichText& text, double pixelsPerPt);

// --- Cross-tables ---
struct CrossCell {
  QString row, column;
  double value = 0;
};
std::vector<CrossCell> CrossCellsOf(const ReportObject& view);
void SetCrossCells(ReportObject& view, const std::vector<CrossCell>& cells);

// A small table of texts the report takes cross-tables from: the column captions, and the rows with one text per
// column (missing texts count as empty).
struct ReportTable {
  QStringList captions;
  std::vector<QStringList> rows;
};
// The data set name under which the report is given the main window's flow list.
inline constexpr char16_t kFlowListDataSet[] = u"FlowList";
// The cells of a cross view over table as its fields say (an unknown field gives no cells, logged once).
std::vector<CrossCell> CrossCellsFromTable(const ReportObject& view, const ReportTable& table);
// Sets the Cells of every cross view whose DataSetName names one of the tables; how many were set.
int FillCrossTables(ReportTemplate& tpl, const std::map<QString, ReportTable>& tables);

}  // namespace kqb::ui::report
