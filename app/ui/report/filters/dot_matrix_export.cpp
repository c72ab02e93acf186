// Dot-matrix printer: each page's memos placed on a grid of characters (10 per inch, 6 lines per inch by default),
// written as lines with ESC/P codes (ESC @ to start, ESC E / ESC F around bold text, FS & / FS . around Chinese
// text, a form feed after each page), to a file or raw to a CUPS queue. A dot-matrix page's printer commands go out
// as they are at the start of the row they lie on.
#include <cups/cups.h>

#include <algorithm>
#include <cmath>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"
#include "platform/codec.h"

namespace kqb::ui::report {

using namespace detail;

namespace {

constexpr char kEsc = 0x1B, kFs = 0x1C, kFormFeed = 0x0C;

struct CharCell {
  QChar ch = QLatin1Char(' ');
  bool bold = false;
  bool secondHalf = false;  // the right half of a double-width (Chinese) character
};

int WidthOf(QChar c) { return c.unicode() < 0x80 ? 1 : 2; }

int WidthOf(const QString& s) {
  int w = 0;
  for (QChar c : s) w += WidthOf(c);
  return w;
}

// A memo's lines cut to the width of its box (when it wraps) in characters.
QStringList Wrapped(const QString& text, int width, bool wrap) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList out;
  for (const QString& line : t.split(QLatin1Char('\n'))) {
    if (!wrap || width < 2 || WidthOf(line) <= width) {
      out.push_back(line);
      continue;
    }
    QString piece;
    int w = 0;
    for (QChar c : line) {
      if (w + WidthOf(c) > width) {
        out.push_back(piece);
        piece.clear();
        w = 0;
      }
      piece += c;
      w += WidthOf(c);
    }
    out.push_back(piece);
  }
  return out;
}

class CharGrid {
 public:
  CharGrid(int columns, int rows) : columns_(columns), cells_(static_cast<size_t>(std::max(rows, 0))) {
    for (auto& row : cells_) row.resize(static_cast<size_t>(columns));
  }

  void Put(int row, int column, const QString& text, bool bold) {
    if (row < 0 || row >= static_cast<int>(cells_.size())) return;
    auto& line = cells_[static_cast<size_t>(row)];
    for (QChar c : text) {
      if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');  // no control code from a memo's text
      const int w = WidthOf(c);
      if (column < 0) {
        column += w;
        continue;
      }
      if (column + w > columns_) break;
      Clear(line, column);
      if (w == 2) Clear(line, column + 1);
      line[static_cast<size_t>(column)] = {c, bold, false};
      if (w == 2) line[static_cast<size_t>(column + 1)] = {QChar(), bold, true};
      column += w;
    }
  }

  // Printer commands sent at the start of a row, before its characters.
  void Command(int row, const QByteArray& bytes) {
    if (row < 0 || row >= static_cast<int>(cells_.size())) return;
    if (commands_.size() < cells_.size()) commands_.resize(cells_.size());
    commands_[static_cast<size_t>(row)].append(bytes);
  }

  bool HasWideCharacters() const {
    for (const auto& row : cells_)
      for (const CharCell& c : row)
        if (c.secondHalf) return true;
    return false;
  }

  // The lines with their bold codes, trailing blank lines and trailing blanks of a line left out.
  QByteArray Bytes() const {
    auto commandOf = [&](int r) {
      return r < static_cast<int>(commands_.size()) ? commands_[static_cast<size_t>(r)] : QByteArray();
    };
    int lastRow = static_cast<int>(cells_.size()) - 1;
    while (lastRow >= 0 && Blank(cells_[static_cast<size_t>(lastRow)]) && commandOf(lastRow).isEmpty()) --lastRow;
    QByteArray out;
    for (int r = 0; r <= lastRow; ++r) {
      const auto& line = cells_[static_cast<size_t>(r)];
      out.append(commandOf(r));
      int end = columns_;
      while (end > 0 && !line[static_cast<size_t>(end - 1)].secondHalf &&
             line[static_cast<size_t>(end - 1)].ch == QLatin1Char(' '))
        --end;
      bool bold = false;
      QString run;
      auto flush = [&] {
        const std::string gbk = Utf8ToGbk(run.toStdString());
        out.append(gbk.data(), static_cast<qsizetype>(gbk.size()));
        run.clear();
      };
      for (int c = 0; c < end; ++c) {
        const CharCell& cell = line[static_cast<size_t>(c)];
        if (cell.secondHalf) continue;
        const bool wantBold = cell.bold && cell.ch != QLatin1Char(' ');
        if (wantBold != bold && !(bold && cell.ch == QLatin1Char(' '))) {
          flush();
          out.append(kEsc).append(wantBold ? 'E' : 'F');
          bold = wantBold;
        }
        run += cell.ch;
      }
      flush();
      if (bold) out.append(kEsc).append('F');
      out.append("\r\n");
    }
    return out;
  }

 private:
  static bool Blank(const std::vector<CharCell>& line) {
    return std::all_of(line.begin(), line.end(),
                       [](const CharCell& c) { return !c.secondHalf && c.ch == QLatin1Char(' '); });
  }
  // Empties a cell, and the other half of a double-width character it belongs to.
  void Clear(std::vector<CharCell>& line, int column) {
    CharCell& cell = line[static_cast<size_t>(column)];
    if (cell.secondHalf && column > 0) line[static_cast<size_t>(column - 1)] = {};
    if (!cell.secondHalf && WidthOf(cell.ch) == 2 && column + 1 < columns_) line[static_cast<size_t>(column + 1)] = {};
    cell = {};
  }

  int columns_;
  std::vector<std::vector<CharCell>> cells_;
  std::vector<QByteArray> commands_;
};

QByteArray PageBytes(const PreparedPage& page, const DotMatrixOptions& options) {
  const int columns = std::clamp(options.columns, 20, 400);
  const double lineMm = options.lineHeightMm > 0.5 ? options.lineHeightMm : 25.4 / 6;
  const double columnMm = page.sizeMm.width() > 0 ? page.sizeMm.width() / columns : 2.54;
  const int rows = std::clamp(static_cast<int>(std::floor(page.sizeMm.height() / lineMm)), 1, 1000);
  CharGrid grid(columns, rows);
  for (const PreparedItem& item : page.items) {
    if (item.kind == PreparedItem::Kind::Text && !item.printerCommand.isEmpty())
      grid.Command(static_cast<int>(std::lround(item.rectMm.top() / lineMm)), item.printerCommand);
    if (item.kind != PreparedItem::Kind::Text || item.text.isEmpty()) continue;
    const QRectF r = item.rectMm.normalized();
    const int left = static_cast<int>(std::lround(r.left() / columnMm));
    const int width = std::max(1, static_cast<int>(std::lround(r.width() / columnMm)));
    QString text = item.text;
    if (!options.chineseMode)
      for (QChar& c : text)
        if (c.unicode() >= 0x80) c = QLatin1Char('?');
    // A line longer than the carriage goes on in the next line rather than being cut at the right edge.
    const int room = std::max(2, columns - std::max(0, left));
    const QStringList lines = Wrapped(text, item.wordWrap ? std::min(width, room) : room, true);
    const int boxRows = std::max(1, static_cast<int>(std::lround(r.height() / lineMm)));
    int top = static_cast<int>(std::lround(r.top() / lineMm));
    // As on paper, a memo shows what fits its box: wrapped lines below it would land on the memos underneath. A
    // memo that does not wrap keeps the lines its text runs on to past the carriage's edge.
    const int n = item.wordWrap ? std::min(static_cast<int>(lines.size()), boxRows) : static_cast<int>(lines.size());
    if (item.vAlign == PreparedItem::VAlign::Center) top += std::max(0, (boxRows - n) / 2);
    if (item.vAlign == PreparedItem::VAlign::Bottom) top += std::max(0, boxRows - n);
    for (int i = 0; i < n; ++i) {
      const int w = WidthOf(lines[i]);
      int column = left;
      if (item.hAlign == PreparedItem::HAlign::Center) column += std::max(0, (width - w) / 2);
      if (item.hAlign == PreparedItem::HAlign::Right) column += std::max(0, width - w);
      grid.Put(top + i, column, lines[i], options.bold && item.font.bold);
    }
  }
  QByteArray out;
  const bool chinese = options.chineseMode && grid.HasWideCharacters();
  if (chinese) out.append(kFs).append('&');
  out.append(grid.Bytes());
  if (chinese) out.append(kFs).append('.');
  return out;
}

}  // namespace

QByteArray DotMatrixBytes(const PreparedReport& report, const DotMatrixOptions& options) {
  QByteArray out;
  out.append(kEsc).append('@');
  for (const PreparedPage& page : report.pages) {
    out.append(PageBytes(page, options));
    if (options.pageFeed) out.append(kFormFeed);
    else out.append("\r\n");
  }
  return out;
}

bool ExportDotMatrixFile(const PreparedReport& report, const QString& path, const DotMatrixOptions& options,
                         QString* error) {
  if (!CheckReport(report, error)) return false;
  return WriteWhole(path, DotMatrixBytes(report, options), error);
}

QStringList DotMatrixQueues() {
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests(&dests);
  QStringList names;
  for (int i = 0; i < n; ++i) {
    QString name = QString::fromUtf8(dests[i].name);
    if (dests[i].instance) name += QLatin1Char('/') + QString::fromUtf8(dests[i].instance);
    if (dests[i].is_default) names.prepend(name);
    else names.push_back(name);
  }
  cupsFreeDests(n, dests);
  return names;
}

bool PrintDotMatrix(const PreparedReport& report, const QString& queue, const DotMatrixOptions& options,
                    QString* error) {
  if (!CheckReport(report, error)) return false;
  // Only a queue CUPS itself names: the name goes into the print request unchanged.
  if (queue.isEmpty() || !DotMatrixQueues().contains(queue)) {
    SetError(error, QStringLiteral("打印机“%1”不存在").arg(queue));
    return false;
  }
  const QByteArray name = queue.section(QLatin1Char('/'), 0, 0).toUtf8();
  const QByteArray title = (report.name.isEmpty() ? QStringLiteral("report") : report.name).toUtf8();
  const QByteArray bytes = DotMatrixBytes(report, options);
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), 0, nullptr);
  if (job <= 0) {
    SetError(error,
             QStringLiteral("无法向打印机“%1”提交打印任务：%2").arg(queue, QString::fromUtf8(cupsLastErrorString())));
    return false;
  }
  bool ok = cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1) ==
            HTTP_STATUS_CONTINUE;
  ok = ok && cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), static_cast<size_t>(bytes.size())) ==
                 HTTP_STATUS_CONTINUE;
  const bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK;
  if (!ok || !finished) {
    const QString why = QString::fromUtf8(cupsLastErrorString());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    SetError(error, QStringLiteral("打印任务未能送到打印机“%1”：%2").arg(queue, why));
    return false;
  }
  return true;
}

}  // namespace kqb::ui::report
