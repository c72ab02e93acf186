// Report templates (".fr3", FastReport 3 XML) and prepared-report files (".fpx"): any bytes read without a crash. A
// template refused leaves the template empty with a reason; one taken saves, loads back as the same object tree and
// saves to the same bytes again, and lays out. A prepared report refused leaves the report in hand as it was; one
// taken saves and loads back with the same pages and items.
#include <string>

#include "app/ui/report/prepared_report_file.h"
#include "app/ui/report/report_layout.h"
#include "app/ui/report/report_template.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  using namespace kqb::ui::report;
  Fresh();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  ReportTemplate tpl;
  QString why;
  if (!tpl.load(bytes, &why)) {
    KQB_FUZZ_CHECK(tpl.isEmpty(), "a refused template left objects");
    KQB_FUZZ_CHECK(!why.isEmpty(), "a template refused without a reason");
  } else {
    KQB_FUZZ_CHECK(!tpl.pages().empty(), "a template taken without a page");
    const QByteArray saved = tpl.save();
    ReportTemplate again;
    KQB_FUZZ_CHECK(again.load(saved, &why), "its own save refused: " + why.toStdString());
    KQB_FUZZ_CHECK(tpl.root()->sameTree(*again.root()), "the saved template reads as another tree");
    KQB_FUZZ_CHECK(again.save() == saved, "a second save wrote other bytes");
    const PreparedReport laidOut = LayOutReport(tpl);
    // The lay-out stops at 10000 pages (one more for each template page after the limit).
    KQB_FUZZ_CHECK(laidOut.pages.size() <= 10000 + tpl.pages().size(),
                   "page count " + std::to_string(laidOut.pages.size()));
  }

  PreparedReport report;
  report.name = QStringLiteral("in hand");
  report.pages.resize(1);
  if (!LoadPreparedReportXml(bytes, &report, &why)) {
    KQB_FUZZ_CHECK(report.name == QStringLiteral("in hand") && report.pages.size() == 1,
                   "a refused prepared report changed the one in hand");
  } else {
    PreparedReport back;
    KQB_FUZZ_CHECK(LoadPreparedReportXml(SavePreparedReportXml(report), &back, &why),
                   "its own save refused: " + why.toStdString());
    KQB_FUZZ_CHECK(back.pages.size() == report.pages.size(), "pages lost in a round trip");
    for (std::size_t i = 0; i < back.pages.size(); ++i)
      KQB_FUZZ_CHECK(back.pages[i].items.size() == report.pages[i].items.size(),
                     "items of page " + std::to_string(i + 1) + " lost in a round trip");
  }
  return 0;
}
