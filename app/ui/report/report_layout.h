// Laying a filled template out into a prepared report.
//
// Each template page gives one or more prepared pages: the report title first (first page only, above the page
// header unless TitleBeforeHeader is False), then the body bands in the order of their design positions (a master
// data band without a data set as many times as its RowCount says, at least once), then the report summary; every
// prepared page gets the page header at its top (the first page too, unless PrintOnFirstPage is False) and the page
// footer at its bottom. A band that does not fit
// below the last one starts a new page; a band taller than the whole page is cut at the page's foot. Views lying on
// the page itself, outside any band, are drawn on every prepared page of that template page. A subreport draws the
// page it names in place (its titles, body bands and summaries; the band holding it grows to hold them), and that
// page is not printed on its own. In memo texts (not where AllowExpressions is False) "[Page]" and "[Page#]" become
// the page's number, "[TotalPages]" and "[TotalPages#]" the number of pages, "[Date]" and "[Time]" the moment of the
// lay-out, "[Line]" and "[Line#]" the row of the data band; other expressions are shown as written. A page that
// draws nothing says why in one log line.
//
// Kinds drawn: memo (with its HTML tags where AllowHTMLTags is True), picture, line, shape, gradient and chart views,
// the dot-matrix memo and line (TfrxDMPPage), and the extra kinds of extra_objects.h; more are registered with
// RegisterObjectKind. Anything else is kept in the template and left out of the drawing, with one log line each.
#pragma once
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "app/ui/report/prepared_report.h"
#include "app/ui/report/report_template.h"

namespace kqb::ui::report {

// Paper, orientation and margins of a page, in millimetres; sizeMm is as printed (landscape already turned).
struct PageSetup {
  QSizeF sizeMm{210, 297};
  bool landscape = false;
  double marginLeftMm = 10, marginTopMm = 10, marginRightMm = 10, marginBottomMm = 10;
  bool operator==(const PageSetup&) const = default;
};
// The page set-up a template page asks for (A4 portrait with 10 mm margins where it says nothing).
PageSetup PageSetupOf(const ReportObject& templatePage);
// Writes the set-up into a template page (PaperWidth, PaperHeight, Orientation, margins).
void ApplyPageSetup(ReportObject& templatePage, const PageSetup& setup);

// How a kind of view becomes drawing items: rectMm is the object's place on the prepared page; items are appended in
// drawing order (objectName and bandName are set by the caller afterwards).
using ObjectDrawer =
    std::function<void(const ReportObject& object, const QRectF& rectMm, std::vector<PreparedItem>& out)>;
// Adds or replaces the drawer of a class name ("TfrxBarCodeView", ...).
void RegisterObjectKind(const QString& className, ObjectDrawer drawer);
bool IsKnownObjectKind(const QString& className);
// One view's drawing at rectMm, as the layout would draw it; false (nothing appended) for a kind without a drawer.
bool DrawObject(const ReportObject& object, const QRectF& rectMm, std::vector<PreparedItem>& out);

// The template laid out; setup, when given, replaces every page's own set-up.
PreparedReport LayOutReport(const ReportTemplate& tpl, const std::optional<PageSetup>& setup = std::nullopt);

// Font, frame and fill of a view the way memos have them, for drawers of other kinds.
PreparedFont FontOfObject(const ReportObject& o);
// A set property (Font.Style, Frame.Typ) as its bits: a number, or the members' names ("[fsBold,fsItalic]").
int SetBits(const QString& value, std::initializer_list<std::pair<const char*, int>> names);
PreparedFrame FrameOfObject(const ReportObject& o);

// Each distinct thing left out of or wrong in the drawing goes to the debug output once per run.
void LogReportOnce(const QString& what);
// Also hands each such line to sink (tests watch the lines; none: the debug output only).
void SetReportLogSink(std::function<void(const QString&)> sink);
// A round step (1, 2, 2.5 or 5 times a power of ten) for about ticks steps over span.
double NiceAxisStep(double span, int ticks);

// A memo's text with HTML tags (AllowHTMLTags="True"): <b>, <i>, <u>, <s>, <sub>, <sup>, <font color=...> and
// their closing tags become formatting; plain is the text without them, html the text as the painter's rich text
// (everything else escaped, line breaks kept); tagged says whether there was any tag.
struct MemoMarkup {
  QString plain, html;
  bool tagged = false;
};
MemoMarkup MemoMarkupOf(const QString& text);

// The band classes of the format (TfrxReportTitle, TfrxPageHeader, TfrxMasterData, ...).
bool IsBandClass(const QString& className);

}  // namespace kqb::ui::report
