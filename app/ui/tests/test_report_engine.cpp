// The report engine: FastReport 3 templates loaded, saved and laid out, printed to PDF and read back with pdftotext,
// and the preview window's commands, all offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/prepared_report_file.h"
#include "app/ui/report/preview_window.h"
#include "app/ui/report/report_engine.h"
#include "app/ui/tests/qt_app.h"
#include "platform/fileio.h"

namespace kqb::ui::report {
namespace {

namespace fs = std::filesystem;

QString Hex(const QByteArray& b) { return QString::fromLatin1(b.toHex().toUpper()); }

// A picture as the format embeds it: the graphic's class name, then (for bitmaps) the data's length, then the data.
QString EmbeddedPicture(QColor colour, const char* format, const QByteArray& className, bool lengthFirst) {
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format);
  QByteArray out;
  out.append(static_cast<char>(className.size()));
  out.append(className);
  if (lengthFirst) {
    const quint32 n = static_cast<quint32>(data.size());
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  out.append(data);
  return Hex(out);
}

// A template written by hand from the format's public description: a title, a page header and footer, a master
// data band printed three times, memos with line breaks, Chinese text and frames, a line, a shape, two embedded
// pictures, a chart, and things this engine does not draw (a gauge view, a data page, scripts, unknown properties).
QByteArray HandMadeTemplate(int rows = 3) {
  return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="3.18" ReportOptions.Name="Hand made" ScriptText.Text="begin&#13;&#10;end." Fancy.Option="kept">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000"/>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10"
                  TopMargin="10" BottomMargin="10" Orientation="poPortrait" Font.Name="Arial" Font.Height="-13">
    <TfrxReportTitle Name="ReportTitle1" Height="60" Left="0" Top="20" Width="718.1107">
      <TfrxMemoView Name="Title" Left="0" Top="0" Width="718.1107" Height="40" Font.Height="-21" Font.Style="1"
                    HAlign="haCenter" VAlign="vaCenter" Text="Handmade Report&#13;&#10;Second Line" DataField="x"/>
      <TfrxGaugeView Name="Gauge1" Left="0" Top="40" Width="100" Height="20" Needle="3"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="PageHeader1" Height="30" Left="0" Top="100" Width="718.1107">
      <TfrxMemoView Name="HeaderMemo" Left="0" Top="0" Width="400" Height="22" Font.Name="宋体" Font.Charset="134"
                    Frame.Typ="15" Frame.Width="2" Frame.Color="255" Color="15790320" Text="页眉 Running header"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="400" Left="0" Top="160" Width="718.1107" RowCount="%1">
      <TfrxMemoView Name="Body" Left="10" Top="10" Width="600" Height="40" Font.Color="16711680"
                    Text="Body text searchable"/>
      <TfrxLineView Name="Line1" Left="0" Top="60" Width="718" Height="0" Frame.Width="3"/>
      <TfrxShapeView Name="Shape1" Left="10" Top="80" Width="200" Height="100" Shape="skEllipse" Color="65280"/>
      <TfrxPictureView Name="Picture1" Left="250" Top="80" Width="200" Height="100"
                       Picture.PropData="%2"/>
      <TfrxPictureView Name="Picture2" Left="470" Top="80" Width="200" Height="100" KeepAspectRatio="False"
                       Picture.PropData="%3"/>
      <TfrxChartView Name="Chart1" Left="10" Top="200" Width="600" Height="180">
        <TfrxSeriesItem DataType="dtFixedData" XSource="400;500;600;" YSource="10;90;30;"/>
      </TfrxChartView>
    </TfrxMasterData>
    <TfrxPageFooter Name="PageFooter1" Height="30" Left="0" Top="600" Width="718.1107">
      <TfrxMemoView Name="FooterMemo" Left="0" Top="0" Width="300" Height="20" Text="Running footer [Page#]/[TotalPages#]"/>
      <TfrxMemoView Name="Literal" Left="400" Top="0" Width="300" Height="20" AllowExpressions="False" Text="[Page#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>
)")
      .arg(rows)
      .arg(EmbeddedPicture(Qt::blue, "PNG", "TPNGObject", false), EmbeddedPicture(Qt::red, "BMP", "TBitmap", true))
      .toUtf8();
}

const PreparedItem* ItemOf(const PreparedPage& page, const QString& object) {
  for (const PreparedItem& it : page.items)
    if (it.objectName == object) return &it;
  return nullptr;
}

int CountOf(const PreparedPage& page, const QString& object) {
  return static_cast<int>(std::count_if(page.items.begin(), page.items.end(),
                                        [&](const PreparedItem& it) { return it.objectName == object; }));
}

class ReportEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_report_engine_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
  // Files users take away are also left in KQB_TEST_ARTIFACTS when it names a folder.
  static void KeepArtifact(const QString& path) {
    const char* folder = std::getenv("KQB_TEST_ARTIFACTS");
    if (!folder || !*folder) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::copy_file(path.toStdString(), fs::path(folder) / fs::path(path.toStdString()).filename(),
                  fs::copy_options::overwrite_existing, ec);
  }
  fs::path dir_;
};

TEST_F(ReportEngineTest, RoundTripKeepsTheWholeObjectTreeAndUnknownProperties) {
  ReportTemplate a;
  QString why;
  ASSERT_TRUE(a.load(HandMadeTemplate(), &why)) << why.toStdString();
  const QByteArray saved = a.save();
  ReportTemplate b;
  ASSERT_TRUE(b.load(saved, &why)) << why.toStdString();
  EXPECT_TRUE(a.root()->sameTree(*b.root()));
  EXPECT_EQ(b.save(), saved);  // a second save writes the same bytes
  // What this engine does not interpret is all there.
  EXPECT_EQ(b.root()->property("Fancy.Option"), "kept");
  EXPECT_EQ(b.root()->property("ScriptText.Text"), "begin\r\nend.");
  ASSERT_NE(b.findObject("gauge1"), nullptr);
  EXPECT_EQ(b.findObject("Gauge1")->className(), "TfrxGaugeView");
  EXPECT_EQ(b.findObject("Gauge1")->property("Needle"), "3");
  EXPECT_EQ(b.findObject("Title")->property("DataField"), "x");
  EXPECT_EQ(b.findObject("Title")->text(), "Handmade Report\nSecond Line");
  EXPECT_EQ(b.findObject("HeaderMemo")->text(), QString::fromUtf8("页眉 Running header"));
  EXPECT_EQ(b.root()->children().front()->className(), "TfrxDataPage");
  EXPECT_EQ(b.reportName(), "Hand made");

  // Edited and saved through a file: the change is there, everything else unchanged; the save is all or nothing.
  b.findObject("Body")->setText("new\ntext");
  const QString file = Path("edited.fr3");
  ASSERT_TRUE(b.saveFile(file, &why)) << why.toStdString();
  ReportTemplate c;
  ASSERT_TRUE(c.loadFile(file, &why));
  EXPECT_TRUE(b.root()->sameTree(*c.root()));
  EXPECT_EQ(c.findObject("Body")->property("Text"), "new\r\ntext");
  EXPECT_FALSE(c.saveFile(Path("missing/folder/x.fr3"), &why));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ReportEngineTest, EmbeddedPicturesChartSeriesAndColours) {
  ReportTemplate t;
  ASSERT_TRUE(t.load(HandMadeTemplate()));
  EXPECT_EQ(t.findObject("Picture1")->picture().pixelColor(5, 5), QColor(Qt::blue));  // PNG, data right after name
  EXPECT_EQ(t.findObject("Picture2")->picture().pixelColor(5, 5), QColor(Qt::red));   // bitmap, length first
  EXPECT_EQ(t.findObject("Chart1")->seriesX(), (QVector<double>{400, 500, 600}));
  // A picture stored by the program comes back from the saved template.
  QImage green(8, 8, QImage::Format_RGB32);
  green.fill(Qt::green);
  t.findObject("Picture1")->storePicture(green);
  ReportTemplate back;
  ASSERT_TRUE(back.load(t.save()));
  EXPECT_EQ(back.findObject("Picture1")->picture().pixelColor(1, 1), QColor(Qt::green));
  // A chart without a series gets one.
  auto chart = std::make_unique<ReportObject>("TfrxChartView");
  chart->setSeriesSource("1;2;", "3;x;");
  EXPECT_EQ(chart->seriesX(), (QVector<double>{1, 2}));
  EXPECT_TRUE(std::isnan(chart->seriesY()[1]));

  const std::pair<const char*, QColor> colours[] = {{"255", QColor(255, 0, 0)},       {"16711680", QColor(0, 0, 255)},
                                                    {"$0000FF00", QColor(0, 255, 0)}, {"-16777208", QColor(Qt::black)},
                                                    {"536870911", QColor()},          {"clNone", QColor()}};
  for (const auto& [text, colour] : colours) EXPECT_EQ(ColourFromTColor(text, Qt::magenta), colour) << text;
  EXPECT_EQ(TColorOf(QColor(0, 0, 255)), "16711680");
}

TEST_F(ReportEngineTest, BandsLaidOutOnPagesWithHeaderAndFooterOnEach) {
  ReportTemplate t;
  ASSERT_TRUE(t.load(HandMadeTemplate(3)));
  const PreparedReport r = LayOutReport(t);
  EXPECT_EQ(r.name, "Hand made");
  // Page body: 277 mm less the 30 px footer; title 60 px, header 30 px, then 400 px bands: two on the first page,
  // the third starts a new page below that page's header.
  ASSERT_EQ(r.pages.size(), 2u);
  const double px = kPixelsPerMm;
  EXPECT_EQ(CountOf(r.pages[0], "Body"), 2);
  EXPECT_EQ(CountOf(r.pages[1], "Body"), 1);
  EXPECT_EQ(CountOf(r.pages[0], "Title"), 1);
  EXPECT_EQ(CountOf(r.pages[1], "Title"), 0);  // the report title only once
  for (const PreparedPage& p : r.pages) {
    EXPECT_EQ(CountOf(p, "HeaderMemo"), 1);
    ASSERT_NE(ItemOf(p, "FooterMemo"), nullptr);
    EXPECT_NEAR(ItemOf(p, "FooterMemo")->rectMm.top(), 297 - 10 - 30 / px, 1e-6);
    EXPECT_EQ(CountOf(p, "Gauge1"), 0);  // not drawn, but kept (above)
  }
  EXPECT_NEAR(ItemOf(r.pages[0], "HeaderMemo")->rectMm.top(), 10 + 60 / px, 1e-6);
  EXPECT_NEAR(ItemOf(r.pages[1], "HeaderMemo")->rectMm.top(), 10, 1e-6);
  EXPECT_NEAR(ItemOf(r.pages[1], "Body")->rectMm.top(), 10 + (30 + 10) / px, 1e-6);
  EXPECT_NEAR(ItemOf(r.pages[0], "Body")->rectMm.left(), 10 + 10 / px, 1e-6);
  // The bands as laid out, for the outline.
  ASSERT_GE(r.pages[0].bands.size(), 4u);
  EXPECT_EQ(r.pages[0].bands[0].name, "ReportTitle1");

  // What memos, frames, fills and shapes say.
  const PreparedItem& title = *ItemOf(r.pages[0], "Title");
  EXPECT_EQ(title.text, "Handmade Report\nSecond Line");
  EXPECT_TRUE(title.font.bold);
  EXPECT_DOUBLE_EQ(title.font.sizePt, 21 * 72.0 / 96);
  EXPECT_EQ(title.hAlign, PreparedItem::HAlign::Center);
  EXPECT_EQ(title.font.family, "Arial");  // from the page
  const PreparedItem& header = *ItemOf(r.pages[0], "HeaderMemo");
  EXPECT_TRUE(header.frame.left && header.frame.top && header.frame.right && header.frame.bottom);
  EXPECT_EQ(header.frame.colour, QColor(255, 0, 0));
  EXPECT_EQ(header.fill, QColor(240, 240, 240));
  EXPECT_EQ(ItemOf(r.pages[0], "Body")->font.colour, QColor(0, 0, 255));
  EXPECT_EQ(ItemOf(r.pages[0], "Shape1")->shape, PreparedItem::ShapeKind::Ellipse);
  EXPECT_EQ(ItemOf(r.pages[0], "Line1")->kind, PreparedItem::Kind::Line);
  EXPECT_EQ(ItemOf(r.pages[0], "Chart1")->kind, PreparedItem::Kind::Graphic);
  EXPECT_FALSE(ItemOf(r.pages[0], "Picture2")->keepAspect);

  // Page set-up: A5 landscape holds no 400 px band below the title, so each band gets a page of its own.
  PageSetup a5;
  a5.sizeMm = QSizeF(210, 148);
  a5.landscape = true;
  const PreparedReport small = LayOutReport(t, a5);
  ASSERT_EQ(small.pages.size(), 4u);
  EXPECT_EQ(small.pages[0].sizeMm, QSizeF(210, 148));
  EXPECT_TRUE(small.pages[0].landscape);
  EXPECT_EQ(CountOf(small.pages[0], "Body"), 0);
  // A page with only a paper number takes that paper's size.
  ReportObject a5Page("TfrxReportPage");
  a5Page.setProperty("PaperSize", "11");
  a5Page.setProperty("Orientation", "poLandscape");
  EXPECT_EQ(PageSetupOf(a5Page).sizeMm, QSizeF(210, 148));
  // A paper number beyond any printer's (a damaged template) is A4.
  for (const char* paper : {"1e89", "-1e89", "nan"}) {
    ReportObject odd("TfrxReportPage");
    odd.setProperty("PaperSize", paper);
    EXPECT_EQ(PageSetupOf(odd).sizeMm, QSizeF(210, 297)) << paper;
  }
  // Written into the template, the set-up is what the page says from then on.
  ApplyPageSetup(*t.pages().front(), a5);
  EXPECT_EQ(PageSetupOf(*t.pages().front()), a5);
}

TEST_F(ReportEngineTest, HandMadeTemplatePrintsToPdfWithSearchableText) {
  ReportDocument doc;
  ASSERT_TRUE(doc.loadFromData(HandMadeTemplate(3)));
  const PreparedReport r = doc.prepare();
  const QString pdf = Path("report_print.pdf");
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(PrintReport(r, printer, 2, 2));  // the second page only
  }
  QProcess p;
  p.start(QStringLiteral(KQB_PDFTOTEXT), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(text.contains("Body text searchable")) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("页眉 Running header"))) << text.toStdString();
  EXPECT_TRUE(text.contains("Running footer 2/2")) << text.toStdString();
  EXPECT_TRUE(text.contains("[Page#]"));           // where expressions are off
  EXPECT_FALSE(text.contains("Handmade Report"));  // on page 1, not printed
  EXPECT_EQ(text.count(QLatin1Char('\f')), 1);     // one page

  const QString all = Path("report_all.pdf");
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(all);
    ASSERT_TRUE(PrintReport(r, printer));
  }
  QProcess q;
  q.start(QStringLiteral(KQB_PDFTOTEXT), {all, QStringLiteral("-")});
  ASSERT_TRUE(q.waitForFinished(30000));
  const QString allText = QString::fromUtf8(q.readAllStandardOutput());
  EXPECT_TRUE(allText.contains("Handmade Report")) << allText.toStdString();
  EXPECT_TRUE(allText.contains("Second Line"));
  EXPECT_EQ(allText.count("Body text searchable"), 3);
  EXPECT_EQ(allText.count(QLatin1Char('\f')), 2);
  KeepArtifact(all);
}

TEST_F(ReportEngineTest, PreparedReportFileKeepsPagesAndItems) {
  ReportTemplate t;
  ASSERT_TRUE(t.load(HandMadeTemplate(3)));
  const PreparedReport r = LayOutReport(t);
  const QString file = Path("report.fpx");
  QString why;
  ASSERT_TRUE(SavePreparedReportFile(r, file, &why)) << why.toStdString();
  KeepArtifact(file);
  PreparedReport back;
  ASSERT_TRUE(LoadPreparedReportFile(file, &back, &why)) << why.toStdString();
  ASSERT_EQ(back.pages.size(), r.pages.size());
  EXPECT_EQ(back.name, r.name);
  for (std::size_t p = 0; p < r.pages.size(); ++p) {
    ASSERT_EQ(back.pages[p].items.size(), r.pages[p].items.size());
    EXPECT_EQ(back.pages[p].bands.size(), r.pages[p].bands.size());
    for (std::size_t i = 0; i < r.pages[p].items.size(); ++i) {
      const PreparedItem &a = r.pages[p].items[i], &b = back.pages[p].items[i];
      SCOPED_TRACE(a.objectName.toStdString());
      EXPECT_EQ(b.objectName, a.objectName);
      EXPECT_EQ(b.text, a.text);
      EXPECT_NEAR(b.rectMm.top(), a.rectMm.top(), 1e-3);
      EXPECT_EQ(b.font.bold, a.font.bold);
      EXPECT_EQ(b.fill, a.fill);
      EXPECT_EQ(b.frame.any(), a.frame.any());
    }
  }
  // The chart comes back as its picture, drawn as before.
  const PreparedItem* chart = ItemOf(back.pages[0], "Chart1");
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->kind, PreparedItem::Kind::Picture);
  EXPECT_FALSE(chart->picture.isNull());
  EXPECT_EQ(ItemOf(back.pages[0], "Picture1")->picture.pixelColor(5, 5), QColor(Qt::blue));

  // Not a prepared report: refused, the report handed in stays as it was.
  PreparedReport kept = back;
  for (const char* bad : {"<TfrxReport/>", "<PreparedReport><Page width=\"-5\"/></PreparedReport>", "<Prepared"}) {
    EXPECT_FALSE(LoadPreparedReportXml(bad, &kept, &why)) << bad;
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(kept.pages.size(), back.pages.size());
  }
}

// Damaged files (cut anywhere, bytes changed) give a message or a template, never a crash; whatever loads lays out.
TEST_F(ReportEngineTest, DamagedTemplatesAndPreparedReportsNeverCrash) {
  const QByteArray good = HandMadeTemplate(2);
  ReportTemplate t;
  ASSERT_TRUE(t.load(good));
  const QByteArray prepared = SavePreparedReportXml(LayOutReport(t));
  int refused = 0;
  for (const QByteArray* file : {&good, &prepared}) {
    for (qsizetype cut = 0; cut < file->size(); cut += std::max<qsizetype>(1, file->size() / 40)) {
      QByteArray bytes = file->left(cut);
      QByteArray flipped = *file;
      flipped[cut] = static_cast<char>(flipped[cut] ^ 0x5A);
      for (const QByteArray* b : {&bytes, &flipped}) {
        QString why;
        ReportTemplate damaged;
        PreparedReport r;
        if (file == &good) {
          if (damaged.load(*b, &why)) {
            r = LayOutReport(damaged);
          } else {
            EXPECT_FALSE(why.isEmpty());
            EXPECT_TRUE(damaged.isEmpty());
            ++refused;
          }
        } else if (!LoadPreparedReportXml(*b, &r, &why)) {
          EXPECT_FALSE(why.isEmpty());
          ++refused;
        }
        for (const PreparedPage& p : r.pages) (void)PageImage(p, 10);
      }
    }
  }
  EXPECT_GT(refused, 40);
}

// The page set-up dialog as the operator fills it: a paper, the orientation and a margin; cancel keeps the old set-up.
TEST_F(ReportEngineTest, PageSetupDialogGivesPaperOrientationAndMargins) {
  auto answer = [](bool accept) {
    QTimer::singleShot(0, [accept] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || d->objectName() != "PageSetupDialog" || !d->isVisible()) continue;
        d->findChild<QComboBox*>("paper")->setCurrentText("A5");
        d->findChild<QRadioButton*>("landscape")->setChecked(true);
        d->findChild<QDoubleSpinBox*>("marginLeft")->setValue(25);
        accept ? d->accept() : d->reject();
      }
    });
  };
  PageSetup s;
  answer(false);
  EXPECT_FALSE(RunPageSetupDialog(s, nullptr));
  EXPECT_EQ(s, PageSetup{});
  answer(true);
  ASSERT_TRUE(RunPageSetupDialog(s, nullptr));
  EXPECT_EQ(s.sizeMm, QSizeF(210, 148));
  EXPECT_TRUE(s.landscape);
  EXPECT_EQ(s.marginLeftMm, 25);
  EXPECT_EQ(s.marginTopMm, 10);
}

// The engine's own preview: the editing command stays disabled without a designer; with one, the report it
// changed is shown laid out again.
TEST_F(ReportEngineTest, PreviewEditingOpensTheInstalledDesigner) {
  ReportDocument doc;
  ASSERT_TRUE(doc.loadFromData(HandMadeTemplate(1)));
  bool enabled = true;
  int found = -1;
  auto inPreview = [&](bool edit) {
    QTimer::singleShot(0, [&, edit] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<PreviewWindow*>(w); p && p->isVisible()) {
          enabled = p->action("actionEdit")->isEnabled();
          if (edit) p->action("actionEdit")->trigger();
          found = p->find("edited in the designer");
          p->reject();
        }
    });
  };
  inPreview(false);
  doc.showPreview(nullptr);
  EXPECT_FALSE(enabled);
  SetReportDesigner([](ReportDocument& d, QWidget*) {
    d.findObject("Body")->setText("edited in the designer");
    return true;
  });
  inPreview(true);
  doc.showPreview(nullptr);
  SetReportDesigner(nullptr);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(found, 1);
}

class PreviewTest : public ReportEngineTest {
 protected:
  void SetUp() override {
    ReportEngineTest::SetUp();
    ASSERT_TRUE(doc_.loadFromData(HandMadeTemplate(3)));
    preview_ = std::make_unique<PreviewWindow>();
    PreviewWindow::Prompts p;
    p.print = [this](QPrinter& printer, int pageCount, int* from, int* to, QWidget*) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(Path("preview.pdf"));
      printer.setCopyCount(2);
      *from = 1;
      *to = pageCount;
      return printAnswer_;
    };
    p.saveFile = [this](const QString& filter, const QString&, QWidget*) {
      filters_.push_back(filter);
      return chosen_;
    };
    p.openFile = [this](const QString&, QWidget*) { return chosen_; };
    p.pageSetup = [this](PageSetup& s, QWidget*) {
      s = setupAnswer_;
      return true;
    };
    p.error = [this](const QString& t, QWidget*) { errors_.push_back(t); };
    preview_->setPrompts(p);
    preview_->setSource(
        [this](const std::optional<PageSetup>& s) {
          doc_.setPageSetup(s ? s : doc_.pageSetup());
          return doc_.prepare();
        },
        PageSetupOf(*doc_.reportTemplate().pages().front()));
    preview_->resize(900, 700);
    preview_->show();
  }
  void Trigger(const char* name) {
    QAction* a = preview_->action(QString::fromLatin1(name));
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  }

  ReportDocument doc_;
  std::unique_ptr<PreviewWindow> preview_;
  bool printAnswer_ = true;
  PageSetup setupAnswer_;
  QString chosen_;
  std::vector<QString> filters_, errors_;
};

TEST_F(PreviewTest, NavigationZoomOutlineAndThumbnails) {
  ASSERT_EQ(preview_->pageCount(), 2);
  EXPECT_EQ(preview_->currentPage(), 0);
  Trigger("actionNextPage");
  EXPECT_EQ(preview_->currentPage(), 1);
  Trigger("actionNextPage");  // stays on the last
  EXPECT_EQ(preview_->currentPage(), 1);
  Trigger("actionFirstPage");
  EXPECT_EQ(preview_->currentPage(), 0);
  Trigger("actionLastPage");
  EXPECT_EQ(preview_->currentPage(), 1);
  Trigger("actionPreviousPage");
  EXPECT_EQ(preview_->currentPage(), 0);

  // Whole page fits the view both ways; page width fills the width; a percentage is of the real size.
  Trigger("actionWholePage");
  const QSize area = preview_->findChild<QWidget*>("pageScroll")->size();
  EXPECT_LE(preview_->pageView()->height(), area.height());
  const double whole = preview_->zoomPercent();
  Trigger("actionPageWidth");
  EXPECT_GT(preview_->zoomPercent(), whole);
  preview_->setZoomPercent(100);
  EXPECT_NEAR(preview_->pageView()->width(), 210 * 96 / 25.4, 1.0);
  // Ctrl and the mouse wheel zoom in and out; the wheel alone leaves the zoom to the scroll bars.
  QWheelEvent in(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(preview_->pageView(), &in);
  EXPECT_NEAR(preview_->zoomPercent(), 110, 0.5);
  QWheelEvent plain(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(preview_->pageView(), &plain);
  EXPECT_NEAR(preview_->zoomPercent(), 110, 0.5);
  // The wheel alone past the foot of a page turns to the next one, above its top back to the previous one.
  auto* bar = preview_->findChild<QScrollArea*>("pageScroll")->verticalScrollBar();
  bar->setValue(bar->maximum());
  QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(preview_->findChild<QScrollArea*>("pageScroll")->viewport(), &down);
  EXPECT_EQ(preview_->currentPage(), 1);
  EXPECT_EQ(bar->value(), bar->minimum());
  QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(preview_->findChild<QScrollArea*>("pageScroll")->viewport(), &up);
  EXPECT_EQ(preview_->currentPage(), 0);
  Trigger("actionFirstPage");
  Trigger("actionZoomOut");
  EXPECT_NEAR(preview_->zoomPercent(), 100, 0.5);

  // The outline: a node per page with its bands; a click goes to the page.
  QTreeWidget* outline = preview_->outline();
  ASSERT_EQ(outline->topLevelItemCount(), 2);
  QTreeWidgetItem* second = outline->topLevelItem(1);
  ASSERT_GT(second->childCount(), 0);
  EXPECT_EQ(second->child(0)->text(0), "PageHeader1");
  emit outline->itemClicked(second->child(second->childCount() - 1), 0);
  EXPECT_EQ(preview_->currentPage(), 1);
  // The thumbnail strip: one per page, a click goes there; the tools command hides and shows it.
  ASSERT_EQ(preview_->thumbnails()->count(), 2);
  preview_->thumbnails()->setCurrentRow(0);
  EXPECT_EQ(preview_->currentPage(), 0);
  Trigger("actionThumbnails");
  EXPECT_FALSE(preview_->thumbnails()->isVisible());
  // The page number box goes to the page typed.
  auto* pageBox = preview_->findChild<QSpinBox*>("pageBox");
  ASSERT_NE(pageBox, nullptr);
  EXPECT_EQ(pageBox->maximum(), 2);
  pageBox->setValue(2);
  EXPECT_EQ(preview_->currentPage(), 1);
  Trigger("actionFirstPage");
  EXPECT_EQ(pageBox->value(), 1);
  // Editing needs the designer: shown, but disabled until one is handed in.
  ASSERT_NE(preview_->action("actionEdit"), nullptr);
  EXPECT_FALSE(preview_->action("actionEdit")->isEnabled());
  int edits = 0;
  preview_->setEditHandler([&edits](PreviewWindow&) { ++edits; });
  EXPECT_TRUE(preview_->action("actionEdit")->isEnabled());
  Trigger("actionEdit");
  EXPECT_EQ(edits, 1);
}

TEST_F(PreviewTest, FindOverAllPagesWithNextAndPreviousMarksTheMatches) {
  EXPECT_EQ(preview_->find("searchable"), 3);  // two on the first page, one on the second
  EXPECT_EQ(preview_->currentPage(), 0);
  EXPECT_EQ(preview_->pageView()->marks().size(), 2u);
  EXPECT_TRUE(preview_->findNext());
  EXPECT_EQ(preview_->currentPage(), 0);
  EXPECT_TRUE(preview_->findNext());
  EXPECT_EQ(preview_->currentPage(), 1);
  EXPECT_EQ(preview_->pageView()->marks().size(), 1u);
  EXPECT_EQ(preview_->currentMatch(), 2);
  EXPECT_TRUE(preview_->findNext());  // round to the first
  EXPECT_EQ(preview_->currentMatch(), 0);
  EXPECT_TRUE(preview_->findPrevious());
  EXPECT_EQ(preview_->currentPage(), 1);
  // The mark lies on the item found.
  const PreparedItem& found = preview_->report().pages[1].items[static_cast<size_t>(preview_->matches()[2].item)];
  EXPECT_EQ(found.objectName, "Body");
  EXPECT_EQ(preview_->pageView()->marks()[0], found.rectMm);
  // Without regard to case; a header on every page is found on every page.
  EXPECT_EQ(preview_->find("RUNNING HEADER"), 2);
  EXPECT_EQ(preview_->find("nowhere"), 0);
  EXPECT_FALSE(preview_->findNext());
  EXPECT_TRUE(preview_->pageView()->marks().empty());
}

TEST_F(PreviewTest, PageSetupLaysTheReportOutAgain) {
  preview_->find("searchable");
  setupAnswer_.sizeMm = QSizeF(210, 148);
  setupAnswer_.landscape = true;
  Trigger("actionPageSetup");
  ASSERT_EQ(preview_->pageCount(), 4);
  EXPECT_EQ(preview_->report().pages[0].sizeMm, QSizeF(210, 148));
  EXPECT_EQ(preview_->outline()->topLevelItemCount(), 4);
  EXPECT_EQ(preview_->thumbnails()->count(), 4);
  EXPECT_EQ(preview_->matches().size(), 3u);  // the search runs again over the new pages
  EXPECT_EQ(preview_->currentPageSetup(), setupAnswer_);
  // Back to A4 portrait: two pages again.
  setupAnswer_ = PageSetup{};
  ASSERT_TRUE(preview_->applyPageSetup(setupAnswer_));
  EXPECT_EQ(preview_->pageCount(), 2);
}

TEST_F(PreviewTest, PrintSaveOpenAndExportCommands) {
  Trigger("actionPrint");
  EXPECT_TRUE(errors_.empty());
  QProcess p;
  p.start(QStringLiteral(KQB_PDFTOTEXT), {Path("preview.pdf"), QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  // Two copies of two pages (the PDF printer makes no copies itself).
  EXPECT_EQ(text.count(QLatin1Char('\f')), 4) << text.toStdString();
  printAnswer_ = false;
  fs::remove(dir_ / "preview.pdf");
  Trigger("actionPrint");
  EXPECT_FALSE(fs::exists(dir_ / "preview.pdf"));

  // Saved and opened again: the same pages; a file opened cannot be laid out again.
  chosen_ = Path("saved");
  Trigger("actionSave");
  ASSERT_TRUE(fs::exists(dir_ / "saved.fpx"));
  chosen_ = Path("saved.fpx");
  Trigger("actionOpen");
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(preview_->pageCount(), 2);
  EXPECT_FALSE(preview_->action("actionPageSetup")->isEnabled());
  EXPECT_EQ(preview_->find("searchable"), 3);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "junk.fpx", "garbage"));
  chosen_ = Path("junk.fpx");
  Trigger("actionOpen");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].contains("junk.fpx"));
  EXPECT_EQ(preview_->pageCount(), 2);  // the report shown stays

  // The export menu offers every export filter, in their order.
  QStringList ids;
  for (QAction* a : preview_->exportMenu()->actions()) ids << a->objectName();
  QStringList expected;
  for (const ExportFilterInfo& f : ExportFilters()) expected << QStringLiteral("export_") + f.id;
  EXPECT_EQ(ids, expected);
  EXPECT_GE(ids.size(), 13);
}

}  // namespace
}  // namespace kqb::ui::report
