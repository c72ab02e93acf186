// The report's export filters, each file read back by a reader other than our writer: pdftotext and pdffonts for
// PDF, Qt's XML reader for HTML and the XML spreadsheet, freexl for .xls, Qt's image readers for the pictures (GIF
// is written by giflib), a small SMTP server on 127.0.0.1 for mail, the ESC/P bytes for the dot-matrix printer; and
// the shipped template's exports opened by programs of other makers: LibreOffice (RTF, HTML, both spreadsheets),
// pdftotext, gdk-pixbuf (the pictures). With KQB_TEST_ARTIFACTS set, one file of every filter is left there.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"
#include "app/ui/report/report_layout.h"
#include "app/ui/report/report_template.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/xls/xls.h"

namespace kqb::ui::report {
namespace {

namespace fs = std::filesystem;

PreparedItem Memo(QRectF mm, const QString& text, bool bold = false) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Text;
  it.rectMm = mm;
  it.text = text;
  it.font.bold = bold;
  return it;
}

// Two A4 pages: a title, a table of labels and values, a picture, a drawn graphic, a line and a framed note on the
// first; one memo on the second.
PreparedReport TwoPageReport() {
  PreparedReport r;
  r.name = QStringLiteral("SC7100");
  PreparedPage p1;
  p1.items.push_back(Memo(QRectF(20, 10, 170, 10), QStringLiteral("LED 测试报告"), true));
  p1.items.back().font.sizePt = 16;
  p1.items.back().hAlign = PreparedItem::HAlign::Center;
  const std::pair<const char*, const char*> rows[] = {
      {"Wd(nm):", "455.3"}, {"CCT(K):", "6502"}, {"CIE(x,y):", "0.3127,0.3290"}};
  double y = 40;
  for (const auto& [label, value] : rows) {
    p1.items.push_back(Memo(QRectF(20, y, 30, 6), QString::fromUtf8(label)));
    p1.items.push_back(Memo(QRectF(50, y, 30, 6), QString::fromUtf8(value)));
    p1.items.back().objectName = QStringLiteral("value");
    y += 6;
  }
  PreparedItem pic;
  pic.kind = PreparedItem::Kind::Picture;
  pic.objectName = QStringLiteral("Picture1");
  pic.rectMm = QRectF(110, 40, 40, 30);
  pic.picture = QImage(80, 60, QImage::Format_RGB32);
  pic.picture.fill(QColor(220, 0, 0));
  pic.keepAspect = false;
  p1.items.push_back(pic);
  PreparedItem graphic;
  graphic.kind = PreparedItem::Kind::Graphic;
  graphic.objectName = QStringLiteral("chart1");
  graphic.rectMm = QRectF(110, 80, 40, 30);
  graphic.paint = [](QPainter& p, const QRectF& target) { p.fillRect(target, QColor(0, 160, 0)); };
  p1.items.push_back(graphic);
  PreparedItem line;
  line.kind = PreparedItem::Kind::Line;
  line.lineMm = QLineF(20, 120, 190, 120);
  p1.items.push_back(line);
  PreparedItem note = Memo(QRectF(20, 130, 170, 20), QStringLiteral("备注\n第二行"));
  note.frame.left = note.frame.top = note.frame.right = note.frame.bottom = true;
  p1.items.push_back(note);
  r.pages.push_back(p1);
  PreparedPage p2;
  p2.items.push_back(Memo(QRectF(20, 20, 100, 8), QStringLiteral("第二页 Page two")));
  PreparedItem empty;  // a picture object left without a picture: its frame still shows
  empty.kind = PreparedItem::Kind::Picture;
  empty.rectMm = QRectF(20, 100, 50, 40);
  empty.frame.left = empty.frame.top = empty.frame.right = empty.frame.bottom = true;
  p2.items.push_back(empty);
  r.pages.push_back(p2);
  return r;
}

class ExportFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_export_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  QString Path(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }

  // Leaves a copy for the people who open the files with other programs.
  static void Keep(const QString& path, const std::string& as) {
    const char* where = std::getenv("KQB_TEST_ARTIFACTS");
    if (!where || !*where) return;
    const fs::path src = path.toStdString(), dst = fs::path(where) / as;
    std::error_code ec;
    fs::create_directories(dst.parent_path(), ec);
    if (fs::is_directory(src)) {
      fs::remove_all(dst, ec);
      fs::copy(src, dst, fs::copy_options::recursive, ec);
    } else {
      fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
    }
  }

  static std::string Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) return "<did not finish>";
    return p.readAllStandardOutput().toStdString();
  }

  fs::path dir_;
  PreparedReport report_ = TwoPageReport();
};

TEST_F(ExportFiltersTest, FilterListInMenuOrder) {
  std::vector<std::string> ids;
  for (const ExportFilterInfo& f : ExportFilters()) {
    ids.push_back(f.id.toStdString());
    EXPECT_FALSE(f.caption.isEmpty());
    if (f.id != u"mail") {
      EXPECT_TRUE(f.fileFilter.contains(QStringLiteral("*.") + f.suffix)) << f.id.toStdString();
    }
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"pdf", "html", "rtf", "xls", "xml", "bmp", "jpeg", "tiff", "gif", "csv",
                                           "txt", "mail", "prn"}));
  QString why;
  EXPECT_FALSE(RunExport(nullptr, report_, QStringLiteral("doc"), &why));
  EXPECT_FALSE(why.isEmpty());
}

std::map<std::pair<int, int>, QString> ReadXmlSheet(const QString& path, QString* sheetName);

// Answers the modal dialogs that open one after the other, each with the next step.
void AnswerDialogs(std::vector<std::function<void(QWidget*)>> steps) {
  auto* timer = new QTimer;
  auto pending = std::make_shared<std::deque<std::function<void(QWidget*)>>>(steps.begin(), steps.end());
  auto last = std::make_shared<QPointer<QWidget>>();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pending, last] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == last->data()) return;
    *last = w;
    auto step = pending->front();
    pending->pop_front();
    if (pending->empty()) timer->deleteLater();
    step(w);
  });
  timer->start(20);
}

// Types the path into the save dialog's file name and accepts, as a user would; first waits (events running) until
// the dialog shows the name it offers, which it puts in place on its own time: a name typed before that is lost.
void ChooseFile(QWidget* w, const QString& offered, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(w);
  ASSERT_NE(dialog, nullptr);
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  QDeadlineTimer deadline(10000);
  while (name->text() != offered && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(name->text(), offered);
  name->setText(path);
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through the public base
}

// The interactive path the preview takes: the filter's options, then the file name (given its suffix when it has
// none); cancelling either writes nothing and reports no error.
TEST_F(ExportFiltersTest, RunExportAsksTheOptionsAndTheFile) {
  AnswerDialogs({[](QWidget* w) {
                   const QList<QLineEdit*> edits = w->findChildren<QLineEdit*>();
                   ASSERT_EQ(edits.size(), 1);  // the sheet name
                   edits[0]->setText(QStringLiteral("Sheet A"));
                   qobject_cast<QDialog*>(w)->accept();
                 },
                 [this](QWidget* w) { ChooseFile(w, QStringLiteral("SC7100.xml"), Path("picked")); }});
  QString why = QStringLiteral("stale");
  ASSERT_TRUE(RunExport(nullptr, report_, QStringLiteral("xml"), &why)) << why.toStdString();
  QString sheet;
  ReadXmlSheet(Path("picked.xml"), &sheet);
  EXPECT_EQ(sheet, QStringLiteral("Sheet A"));

  AnswerDialogs({[](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }});
  EXPECT_FALSE(RunExport(nullptr, report_, QStringLiteral("pdf"), &why));
  EXPECT_TRUE(why.isEmpty());
  AnswerDialogs({[](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }});  // CSV asks the file only
  EXPECT_FALSE(RunExport(nullptr, report_, QStringLiteral("csv"), &why));
  EXPECT_TRUE(why.isEmpty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Whatever fails, the file that was there stays as it was, and the error says why.
TEST_F(ExportFiltersTest, AFailedExportLeavesTheOldFileAndSaysWhy) {
  using Export = std::function<bool(const PreparedReport&, const QString&, QString*)>;
  const std::vector<std::pair<std::string, Export>> filters = {
      {"pdf", [](auto& r, auto& p, auto* e) { return ExportPdf(r, p, {}, e); }},
      {"html", [](auto& r, auto& p, auto* e) { return ExportHtml(r, p, {}, e); }},
      {"rtf", [](auto& r, auto& p, auto* e) { return ExportRtf(r, p, {}, e); }},
      {"xls", [](auto& r, auto& p, auto* e) { return ExportXls(r, p, {}, e); }},
      {"xml", [](auto& r, auto& p, auto* e) { return ExportXmlSpreadsheet(r, p, {}, e); }},
      {"bmp", [](auto& r, auto& p, auto* e) { return ExportBmp(r, p, {}, e); }},
      {"jpg", [](auto& r, auto& p, auto* e) { return ExportJpeg(r, p, {}, e); }},
      {"tif", [](auto& r, auto& p, auto* e) { return ExportTiff(r, p, {}, e); }},
      {"gif", [](auto& r, auto& p, auto* e) { return ExportGif(r, p, {}, e); }},
      {"csv", [](auto& r, auto& p, auto* e) { return ExportCsv(r, p, e); }},
      {"txt", [](auto& r, auto& p, auto* e) { return ExportText(r, p, e); }},
      {"prn", [](auto& r, auto& p, auto* e) { return ExportDotMatrixFile(r, p, {}, e); }},
  };
  PreparedReport hugePage = report_;
  hugePage.pages[1].sizeMm = QSizeF(1e6, 1e6);  // a damaged page size
  for (const auto& [suffix, run] : filters) {
    SCOPED_TRACE(suffix);
    const QString target = Path("old." + suffix);
    ASSERT_TRUE(WriteFileAtomic(target.toStdString(), "old contents"));
    QString why;
    EXPECT_FALSE(run(PreparedReport{}, target, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(ReadFileBytes(target.toStdString()).value_or(""), "old contents");
    // A folder that cannot exist: a file stands where it should be.
    why.clear();
    EXPECT_FALSE(run(report_, QString::fromStdString((dir_ / ("old." + suffix) / "x").string()), &why));
    EXPECT_FALSE(why.isEmpty());
    if (suffix == "bmp" || suffix == "gif") {  // every page is drawn before the first file is written
      EXPECT_FALSE(run(hugePage, target, &why));
      EXPECT_EQ(ReadFileBytes(target.toStdString()).value_or(""), "old contents");
    }
  }
}

// Every file and folder below dir by its path relative to dir: a file's bytes, "<folder>" for a folder.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).string()] = e.is_directory() ? "<folder>" : ReadFileBytes(e.path()).value_or("?");
  return out;
}

// An export of several files (pages; a page and its pictures) puts all of them in place or none: when the last one
// cannot take its place (a folder holds its name), those already placed are taken back, no temporary is left, and
// an older export there stays byte for byte.
TEST_F(ExportFiltersTest, ExportsOfSeveralFilesWriteAllOrNothing) {
  struct Case {
    const char* what;
    std::function<bool(const PreparedReport&, const QString&, QString*)> run;
    std::string target;                        // what the export is asked to write
    std::string blocked;                       // the name a folder takes, the last to be placed
    std::map<std::string, std::string> older;  // an earlier export's files
  };
  const Case cases[] = {
      {"pictures over an older first page",
       [](auto& r, auto& p, auto* e) { return ExportBmp(r, p, {}, e); },
       "report.bmp",
       "report_2.bmp",
       {{"report.bmp", "old page 1"}}},
      {"pictures where there were none",
       [](auto& r, auto& p, auto* e) { return ExportGif(r, p, {}, e); },
       "report.gif",
       "report_2.gif",
       {}},
      {"page over an older picture folder",
       [](auto& r, auto& p, auto* e) { return ExportHtml(r, p, {}, e); },
       "report.html",
       "report.html",
       {{"report_files/picture1.png", "old picture"}, {"report_files/picture2.png", "old chart"}}},
      {"page where there was no picture folder",
       [](auto& r, auto& p, auto* e) { return ExportHtml(r, p, {}, e); },
       "report.html",
       "report.html",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / c.blocked);
    ASSERT_TRUE(WriteFileAtomic(dir_ / c.blocked / "keep.txt", "not the export's"));
    for (const auto& [name, bytes] : c.older) {
      fs::create_directories((dir_ / name).parent_path());
      ASSERT_TRUE(WriteFileAtomic(dir_ / name, bytes));
    }
    const auto before = Snapshot(dir_);
    QString why;
    EXPECT_FALSE(c.run(report_, Path(c.target), &why));
    EXPECT_TRUE(why.contains(QString::fromStdString(c.blocked))) << why.toStdString();
    EXPECT_EQ(Snapshot(dir_), before);
    // With the folder gone the export goes through, and only its own files are left.
    fs::remove_all(dir_ / c.blocked);
    ASSERT_TRUE(c.run(report_, Path(c.target), &why)) << why.toStdString();
    for (const auto& [name, bytes] : Snapshot(dir_)) {
      EXPECT_NE(fs::path(name).filename().string()[0], '.') << name;  // no temporary, no old copy
      EXPECT_NE(bytes.rfind("old ", 0), 0u) << name;
    }
    EXPECT_TRUE(fs::is_regular_file(dir_ / c.blocked));
  }
}

// A file name of 244 bytes is legal; its temporary and backup names must fit the 255-byte limit too, over no file
// and over an older one.
TEST_F(ExportFiltersTest, ALongLegalNameExports) {
  std::string name;
  while (name.size() < 240) name += "报";  // three bytes each
  name += ".bmp";
  ASSERT_LE(name.size(), 255u);
  QString why;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ExportBmp(report_, Path(name), {}, &why)) << round << " " << why.toStdString();
    ASSERT_TRUE(fs::is_regular_file(dir_ / name)) << round;
  }
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary, no old copy left
}

TEST_F(ExportFiltersTest, PdfTextIsSearchableOnItsPageAndFontsAreEmbedded) {
  const QString pdf = Path("report.pdf");
  QString why;
  ASSERT_TRUE(ExportPdf(report_, pdf, {}, &why)) << why.toStdString();
  Keep(pdf, "report.pdf");
  const std::string page1 = Run(QStringLiteral(KQB_PDFTOTEXT), {"-f", "1", "-l", "1", pdf, "-"});
  const std::string page2 = Run(QStringLiteral(KQB_PDFTOTEXT), {"-f", "2", "-l", "2", pdf, "-"});
  for (const char* text : {"LED 测试报告", "Wd(nm):", "455.3", "0.3127,0.3290", "第二行"})
    EXPECT_NE(page1.find(text), std::string::npos) << text << "\n" << page1;
  EXPECT_NE(page2.find("第二页 Page two"), std::string::npos) << page2;
  EXPECT_EQ(page1.find("Page two"), std::string::npos);
  // pdffonts: every font line says "yes" in the "emb" column.
  const std::string fonts = Run(QStringLiteral(KQB_PDFFONTS), {pdf});
  const QStringList lines = QString::fromStdString(fonts).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
  ASSERT_FALSE(lines.isEmpty()) << fonts;
  for (const QString& l : lines)
    EXPECT_TRUE(l.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"))))
        << l.toStdString();
}

// The elements of an XHTML file: (tag, style, text or src) in document order; fails the test on a parse error.
struct HtmlElement {
  QString tag, style, text, src;
};
std::vector<HtmlElement> ReadHtml(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QXmlStreamReader r(&f);
  std::vector<HtmlElement> out;
  std::vector<size_t> open;  // the elements not yet closed; text belongs to the innermost
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      open.push_back(out.size());
      out.push_back({r.name().toString(),
                     r.attributes().value(QStringLiteral("style")).toString(),
                     {},
                     r.attributes().value(QStringLiteral("src")).toString()});
    } else if (r.isEndElement() && !open.empty()) {
      open.pop_back();
    } else if (r.isCharacters() && !r.isWhitespace() && !open.empty()) {
      out[open.back()].text += r.text();
    }
  }
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString() << " line " << r.lineNumber();
  return out;
}

TEST_F(ExportFiltersTest, HtmlPlacesTextAndKeepsPicturesInItsFolderOrInside) {
  const QString html = Path("report.html");
  // An old picture folder from an earlier export is replaced as a whole.
  fs::create_directories(dir_ / "report_files");
  ASSERT_TRUE(WriteFileAtomic(dir_ / "report_files" / "stale.png", "x"));
  QString why;
  ASSERT_TRUE(ExportHtml(report_, html, {}, &why)) << why.toStdString();
  Keep(html, "report.html");
  Keep(Path("report_files"), "report_files");
  const std::vector<HtmlElement> elements = ReadHtml(html);
  auto span = std::find_if(elements.begin(), elements.end(), [](const HtmlElement& e) { return e.text == u"455.3"; });
  ASSERT_NE(span, elements.end());
  const HtmlElement& box = *(span - 1);  // the positioned block around the text
  EXPECT_TRUE(box.style.contains(QStringLiteral("left:50.00mm;top:40.00mm;width:30.00mm;height:6.00mm")))
      << box.style.toStdString();
  EXPECT_EQ(std::count_if(elements.begin(), elements.end(),
                          [](const HtmlElement& e) {
                            return e.tag == u"div" && e.style.startsWith(QStringLiteral("width:210.00mm"));
                          }),
            2);
  std::vector<QString> sources;
  for (const HtmlElement& e : elements)
    if (e.tag == u"img") sources.push_back(e.src);
  ASSERT_EQ(sources.size(), 2u);  // the picture and the drawn chart
  EXPECT_EQ(sources[0], QStringLiteral("report_files/picture1.png"));
  const QImage picture(Path("report_files/picture1.png"));
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.pixelColor(10, 10), QColor(220, 0, 0));
  const QImage chart(Path(sources[1].toStdString()));
  ASSERT_FALSE(chart.isNull());
  EXPECT_EQ(chart.pixelColor(chart.width() / 2, chart.height() / 2), QColor(0, 160, 0));
  EXPECT_FALSE(fs::exists(dir_ / "report_files" / "stale.png"));

  HtmlOptions embedded;
  embedded.embedPictures = true;
  const QString single = Path("single.html");
  ASSERT_TRUE(ExportHtml(report_, single, embedded, &why)) << why.toStdString();
  EXPECT_FALSE(fs::exists(dir_ / "single_files"));
  for (const HtmlElement& e : ReadHtml(single)) {
    if (e.tag != u"img") continue;
    ASSERT_TRUE(e.src.startsWith(QStringLiteral("data:image/png;base64,")));
    EXPECT_FALSE(QImage::fromData(QByteArray::fromBase64(e.src.mid(22).toLatin1()), "PNG").isNull());
  }
}

TEST_F(ExportFiltersTest, RtfHasFramesFontsPicturesAndOneSectionPerPage) {
  const QString rtf = Path("report.rtf");
  QString why;
  ASSERT_TRUE(ExportRtf(report_, rtf, {}, &why)) << why.toStdString();
  Keep(rtf, "report.rtf");
  const std::string bytes = ReadFileBytes(rtf.toStdString()).value_or("");
  ASSERT_EQ(bytes.rfind("{\\rtf1", 0), 0u);
  // Braces balance (none escaped in our texts) and the document closes at its end.
  int depth = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\\') {
      ++i;
      continue;
    }
    if (bytes[i] == '{') ++depth;
    if (bytes[i] == '}') {
      --depth;
      ASSERT_GE(depth, 0) << "at " << i;
      if (depth == 0) {
        EXPECT_EQ(bytes.find_first_not_of("\r\n", i + 1), std::string::npos);
      }
    }
  }
  EXPECT_EQ(depth, 0);
  for (const char* part : {"\\fonttbl", "\\pngblip", "\\posx2835\\posy2268", "455.3", "\\sect\\sectd", "\\shp",
                           "\\u27979?\\u-29739?"})  // "测试"
    EXPECT_NE(bytes.find(part), std::string::npos) << part;
  EXPECT_NE(bytes.find("\\posx1134\\posy5669\\absw2835\\absh-2268\\nowrap\\dxfrtext0\\dfrmtxtx0\\dfrmtxty0\\brdrt"),
            std::string::npos);  // the empty picture's frame
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), 0);

  // LibreOffice opens it: the texts on their pages.
  const QString profile = QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(Path("lo-profile")).toString();
  Run(QStringLiteral(KQB_SOFFICE), {profile, "--headless", "--convert-to", "pdf", "--outdir", Path("lo"), rtf});
  const QString pdf = Path("lo/report.pdf");
  ASSERT_TRUE(QFile::exists(pdf));
  const std::string page1 = Run(QStringLiteral(KQB_PDFTOTEXT), {"-f", "1", "-l", "1", pdf, "-"});
  const std::string page2 = Run(QStringLiteral(KQB_PDFTOTEXT), {"-f", "2", "-l", "2", pdf, "-"});
  for (const char* text : {"LED 测试报告", "Wd(nm):", "455.3", "第二行"})
    EXPECT_NE(page1.find(text), std::string::npos) << text << "\n" << page1;
  EXPECT_NE(page2.find("Page two"), std::string::npos) << page2;
}

// The cells of an Excel 2003 XML sheet by (row, column) from 1, read with Qt's XML reader.
std::map<std::pair<int, int>, QString> ReadXmlSheet(const QString& path, QString* sheetName) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QXmlStreamReader r(&f);
  const QString ss = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
  std::map<std::pair<int, int>, QString> cells;
  int row = 0, column = 0;
  while (!r.atEnd()) {
    r.readNext();
    if (!r.isStartElement() || r.namespaceUri() != ss) continue;
    const QXmlStreamAttributes a = r.attributes();
    if (r.name() == u"Worksheet") *sheetName = a.value(ss, QStringLiteral("Name")).toString();
    if (r.name() == u"Row") {
      row = a.hasAttribute(ss, QStringLiteral("Index")) ? a.value(ss, QStringLiteral("Index")).toInt() : row + 1;
      column = 0;
    }
    if (r.name() == u"Cell")
      column = a.hasAttribute(ss, QStringLiteral("Index")) ? a.value(ss, QStringLiteral("Index")).toInt() : column + 1;
    if (r.name() == u"Data") cells[{row, column}] = r.readElementText();
  }
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  return cells;
}

// Labels and values share a row, side by side; the second page's memo comes below the first page's.
void ExpectReportCells(const std::map<std::pair<int, int>, QString>& cells, int base) {
  auto at = [&](const QString& text) {
    for (const auto& [pos, t] : cells)
      if (t == text) return pos;
    return std::make_pair(-1, -1);
  };
  const auto label = at(QStringLiteral("Wd(nm):")), value = at(QStringLiteral("455.3"));
  ASSERT_GE(label.first, base);
  EXPECT_EQ(label.first, value.first);
  EXPECT_EQ(label.second + 1, value.second);
  EXPECT_EQ(at(QStringLiteral("CCT(K):")).first, label.first + 1);
  EXPECT_EQ(at(QStringLiteral("CCT(K):")).second, label.second);
  EXPECT_EQ(at(QStringLiteral("备注\n第二行")).second, label.second);
  EXPECT_LT(at(QStringLiteral("LED 测试报告")).first, label.first);
  EXPECT_GT(at(QStringLiteral("第二页 Page two")).first, at(QStringLiteral("备注\n第二行")).first);
}

TEST_F(ExportFiltersTest, XmlSpreadsheetPutsMemosInCellsByPosition) {
  const QString xml = Path("report.xml");
  QString why;
  SpreadsheetOptions options;
  options.sheetName = QStringLiteral("测试报告");
  ASSERT_TRUE(ExportXmlSpreadsheet(report_, xml, options, &why)) << why.toStdString();
  Keep(xml, "report.xml");
  QString sheet;
  const auto cells = ReadXmlSheet(xml, &sheet);
  EXPECT_EQ(sheet, QStringLiteral("测试报告"));
  ExpectReportCells(cells, 1);
  const std::string bytes = ReadFileBytes(xml.toStdString()).value_or("");
  EXPECT_NE(bytes.find("<?mso-application progid=\"Excel.Sheet\"?>"), std::string::npos);
  EXPECT_NE(bytes.find("ss:Bold=\"1\""), std::string::npos);

  for (const char* bad : {"a/b", "x[1]", "1234567890123456789012345678901234"}) {
    options.sheetName = QString::fromUtf8(bad);
    why.clear();
    EXPECT_FALSE(ExportXmlSpreadsheet(report_, Path("bad.xml"), options, &why)) << bad;
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(fs::exists(dir_ / "bad.xml"));
  }
}

TEST_F(ExportFiltersTest, XlsIsReadBackByFreexlWithTheCellsByPosition) {
  const QString xls = Path("report.xls");
  QString why;
  ASSERT_TRUE(ExportXls(report_, xls, {}, &why)) << why.toStdString();
  Keep(xls, "report.xls");
  std::string error;
  const auto sheet = ReadXlsSheet(xls.toStdString(), "Report", &error);
  ASSERT_TRUE(sheet) << error;
  std::map<std::pair<int, int>, QString> cells;
  for (size_t r = 0; r < sheet->rows.size(); ++r)
    for (size_t c = 0; c < sheet->rows[r].size(); ++c)
      if (!sheet->rows[r][c].empty())
        cells[{static_cast<int>(r) + 1, static_cast<int>(c) + 1}] = QString::fromStdString(sheet->rows[r][c]);
  ExpectReportCells(cells, 1);
}

TEST_F(ExportFiltersTest, PicturesOnePerPageReadBackWithTheirPixels) {
  struct Case {
    const char* suffix;
    const char* format;
    std::function<bool(const PreparedReport&, const QString&, const PictureOptions&, QString*)> run;
    bool exactColours;
  };
  const Case cases[] = {{"bmp", "bmp", ExportBmp, true},
                        {"jpg", "jpeg", ExportJpeg, false},
                        {"tif", "tiff", ExportTiff, true},
                        {"gif", "gif", ExportGif, false}};
  PictureOptions options;
  options.dpi = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    const QString path = Path(std::string("report.") + c.suffix);
    QString why;
    ASSERT_TRUE(c.run(report_, path, options, &why)) << why.toStdString();
    Keep(path, std::string("report.") + c.suffix);
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray(c.format));
    const QImage img = reader.read();
    ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(img.size(), QSize(413, 585));  // A4 at 50 dpi
    // The red picture at 110..150 mm, 40..70 mm; white paper elsewhere.
    const QColor red = img.pixelColor(int(130 / 25.4 * 50), int(55 / 25.4 * 50));
    const QColor paper = img.pixelColor(int(180 / 25.4 * 50), int(250 / 25.4 * 50));
    if (c.exactColours) {
      EXPECT_EQ(red, QColor(220, 0, 0));
    } else {
      EXPECT_GT(red.red(), 180);
      EXPECT_LT(red.green(), 60);
    }
    EXPECT_GT(paper.lightness(), 240);
    EXPECT_FALSE(QImageReader(Path(std::string("report_2.") + c.suffix)).read().isNull());
  }
  options.monochrome = true;
  QString why;
  ASSERT_TRUE(ExportTiff(report_, Path("mono.tif"), options, &why)) << why.toStdString();
  const QImage mono(Path("mono.tif"));
  ASSERT_FALSE(mono.isNull());
  EXPECT_EQ(mono.depth(), 1);
}

TEST_F(ExportFiltersTest, CsvAndTextAreGbkLinesWithCrLf) {
  PreparedReport r = report_;
  r.pages[1].items.push_back(Memo(QRectF(20, 40, 30, 0), QStringLiteral("flat")));  // no height: still one line
  QString why;
  ASSERT_TRUE(ExportCsv(r, Path("report.csv"), &why)) << why.toStdString();
  ASSERT_TRUE(ExportText(r, Path("report.txt"), &why)) << why.toStdString();
  Keep(Path("report.csv"), "report.csv");
  Keep(Path("report.txt"), "report.txt");
  const std::string csv = GbkToUtf8(ReadFileBytes((dir_ / "report.csv").string()).value_or(""));
  EXPECT_EQ(csv,
            "LED 测试报告\r\nWd(nm):;455.3\r\nCCT(K):;6502\r\nCIE(x,y):;0.3127,0.3290\r\n备注 第二行\r\n"
            "\r\n第二页 Page two\r\nflat\r\n");
  const std::string txt = ReadFileBytes((dir_ / "report.txt").string()).value_or("");
  EXPECT_NE(txt.find("Wd(nm): 455.3\r\n"), std::string::npos);
  EXPECT_NE(txt.find(Utf8ToGbk("备注 第二行")), std::string::npos);
}

TEST_F(ExportFiltersTest, DotMatrixLinesCarryEscPCodes) {
  PreparedReport r = report_;
  r.pages[1].items.push_back(Memo(QRectF(20, 60, 60, 6), QStringLiteral("a\x1b@b")));  // a control code in a text
  // Wrapped, but only one line fits the box: the rest is not printed over what lies below.
  r.pages[1].items.push_back(Memo(QRectF(20, 80, 20, 5), QStringLiteral("abcdefghijklmnop")));
  r.pages[1].items.push_back(Memo(QRectF(20, 84, 20, 5), QStringLiteral("below")));
  DotMatrixOptions options;
  const QByteArray bytes = DotMatrixBytes(r, options);
  ASSERT_TRUE(ExportDotMatrixFile(r, Path("report.prn"), options, nullptr));
  Keep(Path("report.prn"), "report.prn");
  EXPECT_EQ(ReadFileBytes((dir_ / "report.prn").string()).value_or(""), bytes.toStdString());
  EXPECT_TRUE(bytes.startsWith("\x1b@"));
  EXPECT_EQ(bytes.count('\f'), 2);
  EXPECT_EQ(bytes.count("\x1b@"), 1);  // only the printer's reset: the memo's ESC became a blank
  const QList<QByteArray> pages = bytes.mid(2).split('\f');
  // Chinese text: the page opens and closes Chinese mode.
  EXPECT_TRUE(pages[0].startsWith("\x1c&"));
  EXPECT_TRUE(pages[0].endsWith("\x1c."));
  const QList<QByteArray> lines = pages[0].mid(2).split('\n');
  // The title: bold, centred on its memo (20..190 mm of 210 mm over 80 columns), the line starting at row 10/4.23.
  const QByteArray title =
      "\x1b"
      "E" +
      QByteArray::fromStdString(Utf8ToGbk("LED 测试报告")) +
      "\x1b"
      "F\r";
  ASSERT_GT(lines.size(), 2);
  EXPECT_EQ(lines[2], QByteArray(34, ' ') + title);
  // Labels at column 20 / 2.625 = 8, values at 50 / 2.625 = 19, rows 40 / 4.233 = 9 and 46 / 4.233 = 11.
  EXPECT_EQ(lines[9], QByteArray(8, ' ') + "Wd(nm):" + QByteArray(4, ' ') + "455.3\r");
  EXPECT_EQ(lines[10], "\r");
  EXPECT_EQ(lines[11], QByteArray(8, ' ') + "CCT(K):" + QByteArray(4, ' ') + "6502\r");
  // The note's two lines one below the other.
  EXPECT_EQ(lines[31], QByteArray(8, ' ') + Utf8ToGbk("备注").c_str() + QByteArray("\r"));
  EXPECT_EQ(lines[32], QByteArray(8, ' ') + Utf8ToGbk("第二行").c_str() + QByteArray("\r"));
  EXPECT_TRUE(pages[1].contains(QByteArray(8, ' ') + "a @b\r\n"));
  EXPECT_TRUE(pages[1].contains("\r\n" + QByteArray(8, ' ') + "abcdefgh\r\n" + QByteArray(8, ' ') + "below\r\n"));

  options.pageFeed = false;
  options.bold = false;
  options.chineseMode = false;
  const QByteArray plain = DotMatrixBytes(r, options);
  EXPECT_EQ(plain.count('\f'), 0);
  EXPECT_FALSE(
      plain.contains("\x1b"
                     "E"));
  EXPECT_FALSE(plain.contains("\x1c&"));
  EXPECT_TRUE(plain.contains("LED ????"));
}

// A TCP socket bound to a free port of 127.0.0.1.
int LoopbackSocket(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A one-connection SMTP server on 127.0.0.1 that records what it is told; refuses recipients when asked to.
class SmtpServer {
 public:
  explicit SmtpServer(bool refuseRecipients = false) : refuse_(refuseRecipients) {
    fd_ = LoopbackSocket(&port_);
    ::listen(fd_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SmtpServer() {
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // After the client is done.
  const std::vector<std::string>& commands() {
    thread_.join();
    thread_ = std::thread([] {});
    return commands_;
  }
  const std::string& data() const { return data_; }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return;
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string buffer;
    auto send = [&](const std::string& s) { (void)::write(c, s.data(), s.size()); };
    auto line = [&](std::string* out) {
      for (;;) {
        const size_t end = buffer.find("\r\n");
        if (end != std::string::npos) {
          *out = buffer.substr(0, end);
          buffer.erase(0, end + 2);
          return true;
        }
        pollfd q{c, POLLIN, 0};
        char chunk[4096];
        if (::poll(&q, 1, 20000) <= 0) return false;
        const ssize_t n = ::read(c, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
      }
    };
    send("220 localhost ESMTP test\r\n");
    std::string l;
    while (line(&l)) {
      commands_.push_back(l);
      const std::string verb = l.substr(0, 4);
      if (verb == "EHLO") send("250-localhost\r\n250 AUTH PLAIN\r\n");
      else if (verb == "AUTH") {
        if (l == "AUTH PLAIN") {
          send("334 \r\n");
          if (!line(&l)) break;
          commands_.push_back(l);
        }
        send("235 ok\r\n");
      } else if (verb == "MAIL") send("250 ok\r\n");
      else if (verb == "RCPT") send(refuse_ ? "550 no such user\r\n" : "250 ok\r\n");
      else if (verb == "DATA") {
        send("354 go on\r\n");
        while (line(&l) && l != ".") data_ += l + "\r\n";
        send("250 queued\r\n");
      } else if (verb == "QUIT") {
        send("221 bye\r\n");
        break;
      } else send("250 ok\r\n");
    }
    ::close(c);
  }

  bool refuse_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> commands_;
  std::string data_;
};

MailSettings LocalMail(int port) {
  MailSettings s;
  s.server = QStringLiteral("127.0.0.1");
  s.port = port;
  s.user = QStringLiteral("station");
  s.sender = QStringLiteral("station@example.com");
  s.recipient = QStringLiteral("qa@example.com; lab@example.com");
  s.subject = QStringLiteral("测试报告 SC7100");
  s.text = QStringLiteral("附件是报告。\nSecond line.");
  return s;
}

TEST_F(ExportFiltersTest, MailSendsTheReportAsAnAttachment) {
  SmtpServer server;
  const MailSettings s = LocalMail(server.port());
  QString why;
  QByteArray sent;
  ASSERT_TRUE(SendReportByMail(report_, s, QStringLiteral("secret"), &why, &sent)) << why.toStdString();
  const std::vector<std::string> commands = server.commands();
  ASSERT_FALSE(server.data().empty());
  const QString eml = Path("report.eml");
  ASSERT_TRUE(WriteFileAtomic(eml.toStdString(), server.data()));
  Keep(eml, "report.eml");
  auto has = [&](const std::string& c) { return std::find(commands.begin(), commands.end(), c) != commands.end(); };
  EXPECT_TRUE(has("MAIL FROM:<station@example.com>"));
  EXPECT_TRUE(has("RCPT TO:<qa@example.com>"));
  EXPECT_TRUE(has("RCPT TO:<lab@example.com>"));
  const std::string credentials = QByteArray("\0station\0secret", 15).toBase64().toStdString();
  EXPECT_TRUE(has("AUTH PLAIN " + credentials) || has(credentials));
  // What the server received is what we built; its parts decode.
  EXPECT_EQ(server.data(), sent.toStdString());
  const QString message = QString::fromStdString(server.data());
  const QRegularExpressionMatch subject =
      QRegularExpression(QStringLiteral("\r\nSubject: ((?:=\\?UTF-8\\?B\\?[^?]*\\?=(?:\r\n )?)+)")).match(message);
  ASSERT_TRUE(subject.hasMatch());
  QByteArray decoded;
  for (const QRegularExpressionMatch& m :
       QRegularExpression(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?=")).globalMatch(subject.captured(1)))
    decoded += QByteArray::fromBase64(m.captured(1).toLatin1());
  EXPECT_EQ(QString::fromUtf8(decoded), s.subject);
  const QRegularExpressionMatch attachment =
      QRegularExpression(QStringLiteral("Content-Type: application/pdf; name=\"SC7100.pdf\"\r\n[^\r]*\r\n"
                                        "Content-Transfer-Encoding: base64\r\n\r\n([A-Za-z0-9+/=\r\n]+)\r\n--"))
          .match(message);
  ASSERT_TRUE(attachment.hasMatch()) << server.data().substr(0, 2000);
  const QByteArray pdf =
      QByteArray::fromBase64(attachment.captured(1).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).toLatin1());
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
  EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
}

TEST_F(ExportFiltersTest, MailSaysWhenTheServerRefusesOrCannotBeReached) {
  {
    SmtpServer refusing(true);
    QString why;
    EXPECT_FALSE(SendReportByMail(report_, LocalMail(refusing.port()), QString(), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("拒绝")) && why.contains(QStringLiteral("550"))) << why.toStdString();
    EXPECT_TRUE(refusing.data().empty());
  }
  int closedPort = 0;
  ::close(LoopbackSocket(&closedPort));  // a port nobody listens on
  QString why;
  EXPECT_FALSE(SendReportByMail(report_, LocalMail(closedPort), QString(), &why));
  EXPECT_TRUE(why.contains(QStringLiteral("无法连接邮件服务器"))) << why.toStdString();
  // STARTTLS asked of a server that offers none: nothing goes out unencrypted, the log-in least of all.
  SmtpServer plain;
  MailSettings tls = LocalMail(plain.port());
  tls.security = MailSettings::Security::StartTls;
  EXPECT_FALSE(SendReportByMail(report_, tls, QStringLiteral("secret"), &why));
  EXPECT_TRUE(why.contains(QStringLiteral("加密"))) << why.toStdString();
  for (const std::string& c : plain.commands()) EXPECT_NE(c.rfind("AUTH", 0), 0u) << c;
  EXPECT_TRUE(plain.data().empty());
}

// Outside text never becomes an SMTP command or a header of its own.
TEST_F(ExportFiltersTest, MailRefusesAddressesAndSubjectsWithLineBreaks) {
  struct Case {
    const char* what;
    std::function<void(MailSettings&)> spoil;
  };
  const Case cases[] = {
      {"recipient",
       [](MailSettings& s) { s.recipient = QStringLiteral("qa@example.com\r\nRCPT TO:<x@evil.example>"); }},
      {"sender", [](MailSettings& s) { s.sender = QStringLiteral("a@b>\r\nRCPT TO:<x@evil.example"); }},
      {"subject", [](MailSettings& s) { s.subject = QStringLiteral("hi\r\nBcc: x@evil.example"); }},
      {"no recipient", [](MailSettings& s) { s.recipient = QStringLiteral(" ; "); }},
      {"server", [](MailSettings& s) { s.server = QStringLiteral("127.0.0.1/x"); }},
      {"format", [](MailSettings& s) { s.format = QStringLiteral("prn"); }},
      {"password in the clear", [](MailSettings& s) { s.server = QStringLiteral("mail.example.com"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MailSettings s = LocalMail(1);
    c.spoil(s);
    QString why;
    QByteArray sent;
    EXPECT_FALSE(SendReportByMail(report_, s, QString(), &why, &sent));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
  }
}

TEST_F(ExportFiltersTest, MailSettingsAreRememberedWithoutThePassword) {
  const fs::path file = dir_ / "ReportMail.ini";
  ASSERT_TRUE(WriteFileAtomic(file, "[Mail]\r\npassword=left from an old version\r\n[Other]\r\nkey=1\r\n"));
  MailSettings s = LocalMail(465);
  s.security = MailSettings::Security::Tls;
  s.format = QStringLiteral("xls");
  ASSERT_TRUE(SaveMailSettings(file, s));
  const MailSettings back = LoadMailSettings(file);
  EXPECT_EQ(back.server, s.server);
  EXPECT_EQ(back.port, 465);
  EXPECT_EQ(back.security, MailSettings::Security::Tls);
  EXPECT_EQ(back.user, s.user);
  EXPECT_EQ(back.sender, s.sender);
  EXPECT_EQ(back.recipient, s.recipient);
  EXPECT_EQ(back.subject, s.subject);
  EXPECT_EQ(back.text, s.text);
  EXPECT_EQ(back.format, s.format);
  const std::string bytes = ReadFileBytes(file).value_or("");
  EXPECT_EQ(bytes.find("password"), std::string::npos);
  EXPECT_NE(bytes.find("[Other]\r\nkey=1"), std::string::npos);
  EXPECT_NE(bytes.find(Utf8ToGbk("测试报告")), std::string::npos);  // GBK on disk
}

// The shipped templates, laid out as the program does, go through every filter (charts, many memos, bands).
TEST_F(ExportFiltersTest, ShippedTemplatesExportThroughEveryFilter) {
  // As the build lays them beside the program (KQB_TEST_BIN: the folder of the built programs).
  const char* bin = std::getenv("KQB_TEST_BIN");
  ASSERT_TRUE(bin && *bin);
  const fs::path templates = fs::path(bin) / "reports";
  for (const char* name : {"E7100.fr3", "SC7100.fr3"}) {
    SCOPED_TRACE(name);
    ReportTemplate tpl;
    QString why;
    ASSERT_TRUE(tpl.loadFile(QString::fromStdString((templates / name).string()), &why)) << why.toStdString();
    const PreparedReport report = LayOutReport(tpl);
    ASSERT_FALSE(report.pages.empty());
    for (const ExportFilterInfo& f : ExportFilters()) {
      if (f.fileFilter.isEmpty()) continue;  // mail
      SCOPED_TRACE(f.id.toStdString());
      const QString path = Path(std::string("shipped.") + f.suffix.toStdString());
      ASSERT_TRUE(detail::ExportWithDefaults(report, f.id, path, &why)) << why.toStdString();
      EXPECT_GT(fs::file_size(path.toStdString()), 100u);
      Keep(path, "templates/" + fs::path(name).stem().string() + "." + f.suffix.toStdString());
    }
    if (std::string(name) == "E7100.fr3") {
      const std::string text = Run(QStringLiteral(KQB_PDFTOTEXT), {Path("shipped.pdf"), "-"});
      EXPECT_NE(text.find("Wd(nm):"), std::string::npos) << text;
      QString sheet;
      const auto cells = ReadXmlSheet(Path("shipped.xml"), &sheet);
      EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [](const auto& c) { return c.second == u"Wd(nm):"; }));
    }
  }
}

// The rows of a CSV file as LibreOffice writes it: UTF-8, cells parted by commas, a cell that holds a comma, a quote
// or a line break in double quotes (a quote in it doubled).
std::vector<std::vector<QString>> ReadCsv(const QString& path) {
  QString text = QString::fromStdString(ReadFileBytes(path.toStdString()).value_or(""));
  if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
  std::vector<std::vector<QString>> rows(1);
  QString cell;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (quoted) {
      if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') cell += text[++i];
      else if (ch == u'"') quoted = false;
      else cell += ch;
    } else if (ch == u'"') {
      quoted = true;
    } else if (ch == u',') {
      rows.back().push_back(cell);
      cell.clear();
    } else if (ch == u'\n' || ch == u'\r') {
      if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      rows.back().push_back(cell);
      cell.clear();
      rows.emplace_back();
    } else {
      cell += ch;
    }
  }
  if (!cell.isEmpty() || !rows.back().empty()) rows.back().push_back(cell);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// Text without its blanks and line breaks: a PDF reader may put a blank where a line changes font (Latin, Chinese).
std::string Squeezed(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\f' || c == '\t'; });
  return text;
}

// The (width, height) in pixels of every picture pdfimages lists in a PDF.
std::vector<std::pair<int, int>> PdfPictures(const std::string& listing) {
  std::vector<std::pair<int, int>> out;
  const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)\\s"));
  for (const QString& line : QString::fromStdString(listing).split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = row.match(line);
    if (m.hasMatch()) out.emplace_back(m.captured(1).toInt(), m.captured(2).toInt());
  }
  return out;
}

// A picture as gdk-pixbuf reads it: gdk-pixbuf-pixdata writes what it decoded as a GdkPixdata stream (big-endian
// header of magic, length, type, row stride, width and height; then the rows, RGB or RGBA, uncompressed).
struct OutsidePicture {
  int width = 0, height = 0, channels = 0, stride = 0;
  std::string pixels;
  QColor at(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + static_cast<size_t>(y) * stride +
                    static_cast<size_t>(x) * channels;
    return QColor(p[0], p[1], p[2]);
  }
};
std::optional<OutsidePicture> ReadWithPixbuf(const QString& path, const QString& scratch, std::string* why) {
  QProcess p;
  p.start(QStringLiteral(KQB_PIXBUF_PIXDATA), {path, scratch});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    *why = p.readAllStandardError().toStdString();
    return std::nullopt;
  }
  const std::string bytes = ReadFileBytes(scratch.toStdString()).value_or("");
  auto word = [&](size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  };
  if (bytes.size() < 24 || bytes.compare(0, 4, "GdkP") != 0) {
    *why = "not a pixdata stream";
    return std::nullopt;
  }
  const uint32_t type = word(8);
  OutsidePicture pic;
  pic.channels = (type & 0xff) == 2 ? 4 : 3;
  pic.stride = static_cast<int>(word(12));
  pic.width = static_cast<int>(word(16));
  pic.height = static_cast<int>(word(20));
  pic.pixels = bytes.substr(24);
  if ((type >> 24) != 1 || ((type >> 16) & 0xff) != 1 ||
      pic.pixels.size() < static_cast<size_t>(pic.stride) * static_cast<size_t>(pic.height)) {
    *why = "unexpected pixdata type or length";
    return std::nullopt;
  }
  return pic;
}

// Every filter's file of the shipped SC7100 template, opened by a program other than ours: pdftotext reads the PDF;
// LibreOffice opens the RTF and HTML documents (converted to PDF, whose texts pdftotext reads and whose pictures
// pdfimages lists) and the two spreadsheets (converted to CSV); gdk-pixbuf reads each picture.
TEST_F(ExportFiltersTest, ProgramsOfOtherMakersOpenEveryExportOfTheShippedTemplate) {
  const char* bin = std::getenv("KQB_TEST_BIN");
  ASSERT_TRUE(bin && *bin);
  ReportTemplate tpl;
  QString why;
  ASSERT_TRUE(tpl.loadFile(QString::fromStdString((fs::path(bin) / "reports" / "SC7100.fr3").string()), &why))
      << why.toStdString();
  const PreparedReport report = LayOutReport(tpl);
  ASSERT_EQ(report.pages.size(), 1u);
  const PreparedPage& page = report.pages[0];
  // Memos of the template, as it ships.
  const char* const texts[] = {"LED光色电参数测试报告", "测试设备:KQB7100 LED光色电测试分选系统",
                               "主波长(nm):", "色坐标(x,y):", "显色指数Ra:"};
  // The spectrum chart, drawn into RTF and HTML as a picture at 150 dpi.
  const auto chart = std::find_if(page.items.begin(), page.items.end(),
                                  [](const PreparedItem& i) { return i.objectName == u"chart1"; });
  ASSERT_NE(chart, page.items.end());
  const QSize chartPixels(static_cast<int>(std::lround(chart->rectMm.width() / 25.4 * 150)),
                          static_cast<int>(std::lround(chart->rectMm.height() / 25.4 * 150)));

  enum class Opener { PdfToText, LibreOfficeDocument, LibreOfficeSheet, Pixbuf };
  struct Case {
    const char* id;
    const char* suffix;
    Opener opener;
    double meanDifference;  // pictures: how far the pixels gdk-pixbuf reads may lie from the page drawn (0..255)
  };
  const Case cases[] = {
      {"pdf", "pdf", Opener::PdfToText, 0},
      {"rtf", "rtf", Opener::LibreOfficeDocument, 0},
      {"html", "html", Opener::LibreOfficeDocument, 0},
      {"xls", "xls", Opener::LibreOfficeSheet, 0},
      {"xml", "xml", Opener::LibreOfficeSheet, 0},
      {"bmp", "bmp", Opener::Pixbuf, 0},
      {"jpeg", "jpg", Opener::Pixbuf, 1},
      {"tiff", "tif", Opener::Pixbuf, 0},
      {"gif", "gif", Opener::Pixbuf, 0.5},
  };
  auto fileOf = [&](const Case& c) { return Path(std::string("sc7100_") + c.id + "." + c.suffix); };
  QStringList documents, sheets;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(detail::ExportWithDefaults(report, QString::fromLatin1(c.id), fileOf(c), &why)) << why.toStdString();
    if (c.opener == Opener::LibreOfficeDocument) documents << fileOf(c);
    if (c.opener == Opener::LibreOfficeSheet) sheets << fileOf(c);
  }
  // One LibreOffice run converts all the documents, one all the sheets; each with a profile of its own, so that runs
  // side by side keep apart.
  auto libreOffice = [&](const QString& to, const QStringList& files, const std::string& profile) {
    QStringList args{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(Path(profile)).toString(),
                     QStringLiteral("--headless"),
                     QStringLiteral("--norestore"),
                     QStringLiteral("--convert-to"),
                     to,
                     QStringLiteral("--outdir"),
                     Path("libreoffice")};
    return Run(QStringLiteral(KQB_SOFFICE), args + files);
  };
  const std::string converted =
      libreOffice(QStringLiteral("pdf"), documents, "lo-documents") +
      libreOffice(QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), sheets, "lo-sheets");  // UTF-8

  const QImage drawn = detail::PageImage(page, 150).convertToFormat(QImage::Format_RGB32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const QString base = Path("libreoffice/sc7100_" + std::string(c.id));
    switch (c.opener) {
      case Opener::PdfToText:
      case Opener::LibreOfficeDocument: {
        const QString pdf = c.opener == Opener::PdfToText ? fileOf(c) : base + QStringLiteral(".pdf");
        ASSERT_TRUE(QFile::exists(pdf)) << converted;
        const std::string text = Squeezed(Run(QStringLiteral(KQB_PDFTOTEXT), {pdf, QStringLiteral("-")}));
        for (const char* t : texts) EXPECT_NE(text.find(Squeezed(t)), std::string::npos) << t << "\n" << text;
        if (c.opener == Opener::LibreOfficeDocument) {
          const auto pictures = PdfPictures(Run(QStringLiteral(KQB_PDFIMAGES), {QStringLiteral("-list"), pdf}));
          EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(),
                                  [&](const std::pair<int, int>& p) {
                                    return std::abs(p.first - chartPixels.width()) <= 1 &&
                                           std::abs(p.second - chartPixels.height()) <= 1;
                                  }))
              << "no picture of the chart's " << chartPixels.width() << " x " << chartPixels.height() << " pixels";
        }
        break;
      }
      case Opener::LibreOfficeSheet: {
        const QString csv = base + QStringLiteral(".csv");
        ASSERT_TRUE(QFile::exists(csv)) << converted;
        const auto rows = ReadCsv(csv);
        auto find = [&](const QString& text) {
          for (size_t r = 0; r < rows.size(); ++r)
            for (size_t col = 0; col < rows[r].size(); ++col)
              if (rows[r][col] == text) return std::make_pair(static_cast<int>(r), static_cast<int>(col));
          return std::make_pair(-1, -1);
        };
        for (const char* t : texts) EXPECT_GE(find(QString::fromUtf8(t)).first, 0) << t;
        // A label's value in the cell to its right; the title above the table.
        const auto label = find(QStringLiteral("主波长(nm):"));
        ASSERT_GE(label.first, 0);
        ASSERT_GT(rows[label.first].size(), static_cast<size_t>(label.second + 1));
        EXPECT_EQ(rows[label.first][label.second + 1], QStringLiteral("0"));
        EXPECT_LT(find(QStringLiteral("LED光色电参数测试报告")).first, label.first);
        break;
      }
      case Opener::Pixbuf: {
        std::string problem;
        const auto pic = ReadWithPixbuf(fileOf(c), Path(std::string(c.id) + ".pixdata"), &problem);
        ASSERT_TRUE(pic) << problem;
        // A4 at 150 dpi.
        EXPECT_EQ(pic->width, static_cast<int>(std::lround(page.sizeMm.width() / 25.4 * 150)));
        EXPECT_EQ(pic->height, static_cast<int>(std::lround(page.sizeMm.height() / 25.4 * 150)));
        ASSERT_EQ(QSize(pic->width, pic->height), drawn.size());
        double difference = 0;
        int dark = 0;
        for (int y = 0; y < pic->height; ++y)
          for (int x = 0; x < pic->width; ++x) {
            const QColor a = pic->at(x, y), b = drawn.pixelColor(x, y);
            difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            if (a.lightness() < 128) ++dark;
          }
        difference /= 3.0 * pic->width * pic->height;
        EXPECT_LE(difference, c.meanDifference);
        EXPECT_GT(dark, pic->width * pic->height / 200);  // the texts, frames and chart are there
        break;
      }
    }
  }
}

}  // namespace
}  // namespace kqb::ui::report
