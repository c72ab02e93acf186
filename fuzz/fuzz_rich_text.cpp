// Rich-text report views: the RTF a template or another program holds, and the view's stored stream (PropData)
// around it. Any bytes read as RTF without a crash, and what the writer makes of them reads back as the same
// formatted text; any bytes as a stored stream give some RTF or none without a crash; RTF set into a view reads
// back as it was set.
#include <QByteArray>
#include <utility>
#include <vector>

#include "app/ui/report/extra_objects.h"
#include "app/ui/report/report_template.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  using namespace kqb::ui::report;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  // What the writer makes of any RTF reads back with the same paragraphs, alignments and characters in the same
  // formats (runs of one format that the input kept apart may join), and is stable from its second writing on.
  const auto characters = [](const RichText& t) {
    std::vector<std::pair<int, std::vector<std::pair<QChar, RichRun>>>> out;
    for (const RichParagraph& p : t) {
      auto& para = out.emplace_back(static_cast<int>(p.align), std::vector<std::pair<QChar, RichRun>>{}).second;
      for (const RichRun& r : p.runs) {
        RichRun format = r;
        format.text.clear();
        for (QChar c : r.text) para.emplace_back(c, format);
      }
    }
    return out;
  };
  const RichText text = ParseRtf(bytes);
  const QByteArray written = WriteRtf(text);
  const RichText back = ParseRtf(written);
  KQB_FUZZ_CHECK(characters(back) == characters(text),
                 "the written RTF reads back as other text:\n" + written.toStdString());
  const QByteArray again = WriteRtf(back);
  KQB_FUZZ_CHECK(WriteRtf(ParseRtf(again)) == again, "the written RTF is not stable:\n" + again.toStdString());

  ReportObject stored(QStringLiteral("TfrxRichView"));
  stored.setProperty(QStringLiteral("Name"), QStringLiteral("Rich1"));
  stored.setProperty(QStringLiteral("PropData"), QString::fromLatin1(bytes.toHex()));
  (void)ParseRtf(RtfOf(stored));

  if (!bytes.endsWith('\0')) {
    ReportObject view(QStringLiteral("TfrxRichView"));
    view.setProperty(QStringLiteral("Name"), QStringLiteral("Rich2"));
    SetRtf(view, bytes);
    KQB_FUZZ_CHECK(RtfOf(view) == bytes, "RTF set into a view does not read back as set");
  }
  return 0;
}
