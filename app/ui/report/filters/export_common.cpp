#include "app/ui/report/filters/export_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "platform/fileio.h"

namespace kqb::ui::report::detail {

std::filesystem::path ToPath(const QString& path) {
  const QByteArray utf8 = path.toUtf8();
  return std::filesystem::path(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString FromPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

void SetError(QString* error, const QString& text) {
  if (error) *error = text;
}

bool CheckReport(const PreparedReport& report, QString* error) {
  if (!report.pages.empty()) return true;
  SetError(error, QStringLiteral("报表没有页面，无法导出"));
  return false;
}

bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error) {
  if (path.isEmpty()) {
    SetError(error, QStringLiteral("没有指定导出文件"));
    return false;
  }
  if (WriteFileAtomic(ToPath(path), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))))
    return true;
  SetError(error, QStringLiteral("无法写入文件“%1”").arg(QDir::toNativeSeparators(path)));
  return false;
}

namespace {

namespace fs = std::filesystem;

QString CannotWrite(const ExportOutput& out) {
  const QString shown = QDir::toNativeSeparators(out.path);
  return out.isFolder ? QStringLiteral("无法写入图片文件夹“%1”").arg(shown)
                      : QStringLiteral("无法写入文件“%1”").arg(shown);
}

// "." + name + suffix, the name shortened (whole characters) so that it stays within the 255 bytes a file name may
// have: a target of a legal long name must not fail on its temporary names.
std::string HiddenName(const std::string& name, const std::string& suffix) {
  constexpr size_t kNameMax = 255;
  std::string kept = name;
  const size_t room = kNameMax - 1 - suffix.size();
  if (kept.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
  }
  return "." + kept + suffix;
}

// One output on its way: where it goes, its temporary name, and where the one it replaces waits until all are in
// place.
struct Placement {
  fs::path target, staged, backup;
  bool folder = false;
  bool hasStaged = false;
  bool hasBackup = false;
  bool backupIsLink = false;  // a second name of the old file (the target kept it); else the old one was moved
  bool placed = false;
};

void RemoveAll(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The old one back at the target.
void Restore(Placement& p) {
  if (!p.hasBackup) return;
  if (p.folder) RemoveAll(p.target);
  ::rename(p.backup.c_str(), p.target.c_str());
  p.hasBackup = false;
}

// Takes back every output put in place, last first, and removes what was staged.
void TakeBack(std::vector<Placement>& placements) {
  for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
    if (it->placed) {
      if (it->hasBackup) Restore(*it);
      else RemoveAll(it->target);
      it->placed = false;
    }
    if (it->hasStaged) RemoveAll(it->staged);
  }
}

}  // namespace

bool WriteAllOrNothing(const std::vector<ExportOutput>& outputs, QString* error) {
  static std::atomic<unsigned> counter{0};
  for (const ExportOutput& out : outputs)
    if (out.path.isEmpty()) {
      SetError(error, QStringLiteral("没有指定导出文件"));
      return false;
    }
  const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
  std::vector<Placement> placements;
  placements.reserve(outputs.size());
  auto fail = [&](const ExportOutput& out) {
    TakeBack(placements);
    SetError(error, CannotWrite(out));
    return false;
  };
  // Everything under temporary names first: a failure here leaves every target as it was.
  for (const ExportOutput& out : outputs) {
    Placement p;
    p.folder = out.isFolder;
    p.target = ToPath(out.path);
    std::error_code ec;
    if (!p.folder && fs::is_symlink(p.target, ec)) {
      const fs::path named = fs::weakly_canonical(p.target, ec);  // the file a link names takes the content
      if (!ec) p.target = named;
    }
    const fs::path dir = p.target.parent_path();
    const std::string name = p.target.filename().string();
    p.staged = dir / HiddenName(name, ".new" + tag);
    p.backup = dir / HiddenName(name, ".old" + tag);
    placements.push_back(p);
    Placement& staged = placements.back();
    bool ok = true;
    if (staged.folder) {
      ok = fs::create_directory(staged.staged, ec);
      staged.hasStaged = ok;
      for (const auto& [fileName, bytes] : out.folderFiles)
        ok = ok && WriteFileAtomic(staged.staged / ToPath(fileName),
                                   std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } else {
      ok = WriteFileAtomic(staged.staged,
                           std::string_view(out.bytes.constData(), static_cast<size_t>(out.bytes.size())));
      staged.hasStaged = ok;
      // The new file keeps the permissions of the one it replaces.
      struct stat old {};
      if (ok && ::stat(staged.target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ok = ::chmod(staged.staged.c_str(), old.st_mode & 07777) == 0;
    }
    if (!ok) return fail(out);
  }
  // Then into place, one after the other; each old one keeps a second name until all are placed.
  for (size_t i = 0; i < placements.size(); ++i) {
    Placement& p = placements[i];
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(p.target, ec);
    bool ok = true;
    if (fs::exists(status)) {
      if (fs::is_directory(status) != p.folder) {
        ok = false;
      } else if (!p.folder && ::link(p.target.c_str(), p.backup.c_str()) == 0) {
        p.hasBackup = p.backupIsLink = true;
      } else if (::rename(p.target.c_str(), p.backup.c_str()) == 0) {
        p.hasBackup = true;
      } else {
        ok = false;
      }
    }
    if (ok && ::rename(p.staged.c_str(), p.target.c_str()) == 0) {
      p.placed = true;
      p.hasStaged = false;
      continue;
    }
    if (p.hasBackup) {
      if (p.backupIsLink) ::unlink(p.backup.c_str());
      else Restore(p);
      p.hasBackup = false;
    }
    return fail(outputs[i]);
  }
  // All placed: the old ones go.
  std::vector<fs::path> folders;
  for (Placement& p : placements) {
    if (p.hasBackup) RemoveAll(p.backup);
    fs::path dir = p.target.parent_path();
    if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
  }
  bool durable = true;
  for (const fs::path& dir : folders) durable = SyncFolder(dir.empty() ? fs::path(".") : dir) && durable;
  if (!durable) SetError(error, CannotWrite(outputs.front()));
  return durable;
}

QImage PageImage(const PreparedPage& page, int dpi) {
  const double dotsPerMm = dpi / 25.4;
  const double w = page.sizeMm.width() * dotsPerMm, h = page.sizeMm.height() * dotsPerMm;
  // A page of a damaged size is refused rather than allocated.
  if (!(w >= 1 && h >= 1) || w * h > 200e6) return {};
  const QSize px(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
  QImage image(px, QImage::Format_RGB32);
  if (image.isNull()) return {};
  image.fill(Qt::white);
  const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(dpm);
  image.setDotsPerMeterY(dpm);
  QPainter painter(&image);
  PaintPage(painter, page, QRectF(QPointF(0, 0), QSizeF(px)));
  painter.end();
  return image;
}

QByteArray PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

QImage PictureOf(const PreparedItem& item, int dpi) {
  if (item.kind == PreparedItem::Kind::Picture) return item.picture;
  if (item.kind == PreparedItem::Kind::Graphic) {
    if (item.paint) return RasterOf(item, dpi);
    return item.picture;  // a graphic that brought only its raster
  }
  return {};
}

QString PagePath(const QString& path, int page) {
  if (page == 0) return path;
  const QFileInfo info(path);
  const QString base = info.completeBaseName() + QStringLiteral("_%1").arg(page + 1);
  return info.dir().filePath(info.suffix().isEmpty() ? base : base + QLatin1Char('.') + info.suffix());
}

QString OneLine(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String(" "));
  t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  return t.trimmed();
}

namespace {

constexpr double kEdgeToleranceMm = 1.0;

// Distinct edges, ascending: values closer than the tolerance to the previous edge join it.
std::vector<double> Edges(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::vector<double> edges;
  for (double v : values)
    if (edges.empty() || v > edges.back() + kEdgeToleranceMm) edges.push_back(v);
  return edges;
}

int EdgeIndex(const std::vector<double>& edges, double v) {
  const auto it = std::upper_bound(edges.begin(), edges.end(), v + kEdgeToleranceMm);
  return std::max(0, static_cast<int>(it - edges.begin()) - 1);
}

}  // namespace

CellGrid LayoutCells(const PreparedReport& report) {
  struct Placed {
    const PreparedItem* item;
    QRectF rect;  // page offset added
  };
  std::vector<Placed> memos;
  double pageTop = 0;
  for (const PreparedPage& page : report.pages) {
    for (const PreparedItem& item : page.items)
      if (item.kind == PreparedItem::Kind::Text && !item.text.trimmed().isEmpty())
        memos.push_back({&item, item.rectMm.normalized().translated(0, pageTop)});
    pageTop += page.sizeMm.height();
  }
  CellGrid grid;
  if (memos.empty()) return grid;
  std::vector<double> lefts, tops;
  for (const Placed& m : memos) {
    lefts.push_back(m.rect.left());
    tops.push_back(m.rect.top());
  }
  const std::vector<double> columns = Edges(lefts), rows = Edges(tops);
  std::vector<double> rightMost(columns.size(), 0), bottomMost(rows.size(), 0);
  for (const Placed& m : memos) {
    GridCell cell;
    cell.row = EdgeIndex(rows, m.rect.top());
    cell.column = EdgeIndex(columns, m.rect.left());
    int last = cell.column;
    while (last + 1 < static_cast<int>(columns.size()) && columns[last + 1] < m.rect.right() - kEdgeToleranceMm) ++last;
    cell.columnSpan = last - cell.column + 1;
    cell.item = m.item;
    cell.text = m.item->text;
    cell.text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    rightMost[cell.column] = std::max(rightMost[cell.column], m.rect.right());
    bottomMost[cell.row] = std::max(bottomMost[cell.row], m.rect.bottom());
    auto same = std::find_if(grid.cells.begin(), grid.cells.end(),
                             [&](const GridCell& c) { return c.row == cell.row && c.column == cell.column; });
    if (same != grid.cells.end()) {
      same->text += QLatin1Char(' ') + cell.text;
      same->columnSpan = std::max(same->columnSpan, cell.columnSpan);
    } else {
      grid.cells.push_back(cell);
    }
  }
  auto sizes = [](const std::vector<double>& edges, const std::vector<double>& farEdge) {
    std::vector<double> out(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
      const double next = i + 1 < edges.size() ? edges[i + 1] : std::max(farEdge[i], edges[i]);
      out[i] = std::max(2.0, next - edges[i]);
    }
    return out;
  };
  grid.columnWidthsMm = sizes(columns, rightMost);
  grid.rowHeightsMm = sizes(rows, bottomMost);
  std::stable_sort(grid.cells.begin(), grid.cells.end(), [](const GridCell& a, const GridCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  // A memo spans no further than the next memo of its row.
  for (size_t i = 0; i + 1 < grid.cells.size(); ++i)
    if (grid.cells[i + 1].row == grid.cells[i].row)
      grid.cells[i].columnSpan = std::min(grid.cells[i].columnSpan, grid.cells[i + 1].column - grid.cells[i].column);
  return grid;
}

}  // namespace kqb::ui::report::detail
