// Plain text and CSV: the memos of each page line by line, GBK with CR LF.
#include <algorithm>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"
#include "platform/codec.h"

namespace kqb::ui::report {

using namespace detail;

QStringList TextLines(const PreparedPage& page, const QString& separator) {
  std::vector<const PreparedItem*> memos;
  for (const PreparedItem& item : page.items)
    if (item.kind == PreparedItem::Kind::Text && !item.text.trimmed().isEmpty()) memos.push_back(&item);
  std::stable_sort(memos.begin(), memos.end(),
                   [](const PreparedItem* a, const PreparedItem* b) { return a->rectMm.top() < b->rectMm.top(); });
  QStringList lines;
  std::size_t i = 0;
  while (i < memos.size()) {
    const double limit = memos[i]->rectMm.top() + memos[i]->rectMm.height() / 2;
    std::size_t j = i + 1;
    while (j < memos.size() && memos[j]->rectMm.top() < limit) ++j;
    std::vector<const PreparedItem*> row(memos.begin() + static_cast<std::ptrdiff_t>(i),
                                         memos.begin() + static_cast<std::ptrdiff_t>(j));
    std::stable_sort(row.begin(), row.end(),
                     [](const PreparedItem* a, const PreparedItem* b) { return a->rectMm.left() < b->rectMm.left(); });
    QStringList texts;
    for (const PreparedItem* m : row) texts.push_back(OneLine(m->text));
    lines.push_back(texts.join(separator));
    i = j;
  }
  return lines;
}

namespace {

bool ExportLines(const PreparedReport& report, const QString& path, const QString& separator, QString* error) {
  if (!CheckReport(report, error)) return false;
  QString all;
  for (size_t i = 0; i < report.pages.size(); ++i) {
    if (i > 0) all += QStringLiteral("\r\n");
    for (const QString& line : TextLines(report.pages[i], separator)) all += line + QStringLiteral("\r\n");
  }
  const std::string gbk = Utf8ToGbk(all.toStdString());
  return WriteWhole(path, QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size())), error);
}

}  // namespace

bool ExportCsv(const PreparedReport& report, const QString& path, QString* error) {
  return ExportLines(report, path, QStringLiteral(";"), error);
}

bool ExportText(const PreparedReport& report, const QString& path, QString* error) {
  return ExportLines(report, path, QStringLiteral(" "), error);
}

}  // namespace kqb::ui::report
