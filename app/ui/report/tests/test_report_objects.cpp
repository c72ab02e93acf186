// The extra report objects drawn through the layout: bar codes, rich text, check boxes, charts of several series,
// cross-tables, dialog pages, OLE objects, and compressed templates and prepared reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "app/ui/report/dialog_page.h"
#include "app/ui/report/export_filters.h"
#include "app/ui/report/extra_objects.h"
#include "app/ui/report/prepared_report_file.h"
#include "app/ui/report/report_compression.h"
#include "app/ui/report/report_engine.h"
#include "app/ui/tests/qt_app.h"

namespace kqb::ui::report {
namespace {

namespace fs = std::filesystem;

// A one-page template whose master data band holds the given views.
QByteArray TemplateWith(const QString& views, const QString& extraPages = {}) {
  return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="3.18" ReportOptions.Name="Objects">
  %2
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10"
                  BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Left="0" Top="0" Width="718" Height="900" RowCount="1">
      %1
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>)")
      .arg(views, extraPages)
      .toUtf8();
}

struct Laid {
  ReportTemplate tpl;
  PreparedReport report;
};

std::unique_ptr<Laid> LayOut(const QByteArray& xml) {
  auto l = std::make_unique<Laid>();
  QString error;
  EXPECT_TRUE(l->tpl.load(xml, &error)) << error.toStdString();
  l->report = LayOutReport(l->tpl);
  return l;
}

std::vector<const PreparedItem*> ItemsOf(const PreparedReport& r, const QString& object) {
  std::vector<const PreparedItem*> out;
  for (const PreparedPage& p : r.pages)
    for (const PreparedItem& it : p.items)
      if (it.objectName == object) out.push_back(&it);
  return out;
}

// Pixels of the raster matching a predicate.
template <class F>
int Count(const QImage& img, F f) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (f(QColor::fromRgba(img.pixel(x, y)))) ++n;
  return n;
}
bool Dark(const QColor& c) { return c.alpha() > 128 && c.lightness() < 80; }
bool Red(const QColor& c) { return c.alpha() > 128 && c.red() > 180 && c.green() < 90 && c.blue() < 90; }
bool Blue(const QColor& c) { return c.alpha() > 128 && c.blue() > 180 && c.red() < 90 && c.green() < 90; }

// A rich view drawn with a bold black title centred on its first line, then red and blue words aligned right.
void ExpectCentredTitleAndColouredWordsOnTheRight(const QImage& img) {
  EXPECT_GT(Count(img, Red), 20);
  EXPECT_GT(Count(img, Blue), 20);
  EXPECT_EQ(Count(img.copy(0, 0, img.width() / 3, img.height()), Red), 0);  // right-aligned: nothing at the left
  // The first line: the rows from the first one with ink down to the first blank row after it.
  auto inked = [&](int y) {
    return Count(img.copy(0, y, img.width(), 1), [](const QColor& c) { return c.alpha() > 128; }) > 0;
  };
  int top = 0;
  while (top < img.height() && !inked(top)) ++top;
  int bottom = top;
  while (bottom < img.height() && inked(bottom)) ++bottom;
  ASSERT_LT(bottom, img.height());
  EXPECT_EQ(Count(img.copy(0, 0, img.width(), bottom), Red), 0);  // the coloured words are on a line of their own
  const QImage title = img.copy(0, top, img.width(), bottom - top);
  EXPECT_GT(Count(title, Dark), 50);
  EXPECT_EQ(Count(title.copy(0, 0, title.width() / 4, title.height()), Dark), 0);  // centred
  EXPECT_EQ(Count(title.copy(title.width() * 3 / 4, 0, title.width() / 4, title.height()), Dark), 0);
}

class ReportObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_report_objects_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
  fs::path dir_;
};

TEST_F(ReportObjectsTest, BarCodesOfEachSymbologyDrawTheirBarsAndBadDataDrawsNothing) {
  struct Case {
    const char* type;
    const char* data;
    bool valid;
  };
  const Case cases[] = {
      {"bcCode128", "KQB-7100 A1", true},    {"bcCode39", "LED42", true},
      {"bcCodeEAN13", "400638133393", true}, {"bcCodeEAN13", "4006381333931", true},
      {"bcCodeQR", "光通量 12.5 lm", true},  {"bcCodeEAN13", "4006381333932", false},  // wrong check digit
      {"bcCodeEAN13", "12AB", false},        {"bcCode39", "lower~case", false},
      {"bcCodeNoSuch", "123", false},        {"bcCode128", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.data);
    const BarcodeSymbol sym = EncodeBarcode(QString::fromLatin1(c.type), QString::fromUtf8(c.data));
    EXPECT_EQ(sym.error.isEmpty(), c.valid) << sym.error.toStdString();
    auto l = LayOut(TemplateWith(QStringLiteral(R"(<TfrxBarCodeView Name="Bar1" Left="10" Top="10" Width="300"
        Height="120" BarType="%1" Text="%2" ShowText="False"/>)")
                                     .arg(QString::fromLatin1(c.type), QString::fromUtf8(c.data).toHtmlEscaped())));
    const auto items = ItemsOf(l->report, QStringLiteral("Bar1"));
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0]->kind, PreparedItem::Kind::Graphic);
    const QImage img = RasterOf(*items[0], 200);
    const int dark = Count(img, Dark);
    if (c.valid) {
      EXPECT_GT(dark, img.width() * img.height() / 5);
      EXPECT_LT(dark, img.width() * img.height() * 4 / 5);
    } else {
      EXPECT_EQ(dark, 0);
    }
  }
  // QR modules are square; a linear code's bars run the full height of the symbol.
  const BarcodeSymbol qr = EncodeBarcode(QStringLiteral("bcCodeQR"), QStringLiteral("x"));
  EXPECT_DOUBLE_EQ(qr.size.width(), qr.size.height());
  const BarcodeSymbol lin = EncodeBarcode(QStringLiteral("bcCode39"), QStringLiteral("A"));
  for (const QRectF& b : lin.bars) EXPECT_DOUBLE_EQ(b.height(), lin.size.height());
}

TEST_F(ReportObjectsTest, BarCodeTakesItsDataFromTheNamedMemo) {
  auto l = LayOut(TemplateWith(QStringLiteral(R"(
      <TfrxMemoView Name="memo6" Left="0" Top="0" Width="100" Height="20" Text="12345"/>
      <TfrxBarCodeView Name="Bar1" Left="10" Top="40" Width="300" Height="100" BarType="bcCode128"
                       Expression="[memo6]" Text="ignored"/>
      <TfrxBarCodeView Name="Bar2" Left="10" Top="200" Width="300" Height="100" BarType="bcCode128"
                       Expression="[NoSuchMemo]" Text="ignored"/>)")));
  EXPECT_EQ(BarcodeDataOf(*l->tpl.findObject(QStringLiteral("Bar1"))), QStringLiteral("12345"));
  EXPECT_EQ(BarcodeDataOf(*l->tpl.findObject(QStringLiteral("Bar2"))), QStringLiteral("ignored"));
  // A memo the program fills changes the bars.
  const QImage before = RasterOf(*ItemsOf(l->report, QStringLiteral("Bar1"))[0], 150);
  l->tpl.findObject(QStringLiteral("memo6"))->setText(QStringLiteral("99"));
  const PreparedReport again = LayOutReport(l->tpl);
  EXPECT_NE(RasterOf(*ItemsOf(again, QStringLiteral("Bar1"))[0], 150), before);
}

TEST_F(ReportObjectsTest, RichTextReadsWritesAndDrawsBoldItalicColourSizeAndAlignment) {
  const QByteArray rtf =
      "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 Arial;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
      "{\\*\\generator Hand 1.0;}\\pard\\qc\\fs40\\b Title\\b0  plain\\par"
      "\\pard\\qr\\fs20{\\i\\cf1 red italic}{\\cf2  blue} \\'b9\\'e2 \\u20809?\\par}";
  const RichText text = ParseRtf(rtf);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].align, PreparedItem::HAlign::Center);
  ASSERT_EQ(text[0].runs.size(), 2u);
  EXPECT_EQ(text[0].runs[0].text, QStringLiteral("Title"));
  EXPECT_TRUE(text[0].runs[0].bold);
  EXPECT_DOUBLE_EQ(text[0].runs[0].sizePt, 20);
  EXPECT_FALSE(text[0].runs[1].bold);
  EXPECT_EQ(text[1].align, PreparedItem::HAlign::Right);
  ASSERT_GE(text[1].runs.size(), 3u);
  EXPECT_EQ(text[1].runs[0].text, QStringLiteral("red italic"));
  EXPECT_TRUE(text[1].runs[0].italic);
  EXPECT_EQ(text[1].runs[0].colour, QColor(255, 0, 0));
  EXPECT_EQ(text[1].runs[1].colour, QColor(0, 0, 255));
  EXPECT_EQ(text[1].runs.back().text, QStringLiteral(" 光 光"));  // GBK escape and a Unicode escape
  // What we write reads back the same.
  EXPECT_EQ(ParseRtf(WriteRtf(text)), text);

  // Drawn: red and blue pixels in the right-aligned second line, the bold title centred.
  ReportTemplate tpl;
  ASSERT_TRUE(tpl.load(
      TemplateWith(QStringLiteral(R"(<TfrxRichView Name="Rich1" Left="0" Top="0" Width="600" Height="120"/>)"))));
  SetRtf(*tpl.findObject(QStringLiteral("Rich1")), rtf);
  ReportTemplate back;
  ASSERT_TRUE(back.load(tpl.save()));
  EXPECT_EQ(RtfOf(*back.findObject(QStringLiteral("Rich1"))), rtf);
  const PreparedReport r = LayOutReport(back);
  ExpectCentredTitleAndColouredWordsOnTheRight(RasterOf(*ItemsOf(r, QStringLiteral("Rich1"))[0], 150));
}

// The hex a rich view's PropData holds in the format's templates: the entry name "RichEdit" (length byte 8), the
// binary type 0x0A, the 32-bit little-endian length, then the RTF as the rich-edit control streams it.
QString FormatPropData(const QByteArray& rtfAsStreamed) {
  QByteArray b(
      "\x08"
      "RichEdit"
      "\x0A");
  const quint32 n = static_cast<quint32>(rtfAsStreamed.size());
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>(n >> (8 * i) & 0xFF));
  return QString::fromLatin1((b + rtfAsStreamed).toHex().toUpper());
}

TEST_F(ReportObjectsTest, RichTextInTheFormatsLayoutLoadsDrawsAndSavesBackUnchanged) {
  const QByteArray rtf =
      "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{\\f0\\fnil\\fcharset134 Arial;}}\r\n"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
      "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\r\n"
      "\\pard\\qc\\b\\f0\\fs40 Title\\b0\\par\r\n"
      "\\pard\\qr\\fs20{\\i\\cf1 red italic}{\\cf2  blue}\\par\r\n"
      "}\r\n";
  const QString stored = FormatPropData(rtf + QByteArray(1, '\0'));
  ASSERT_TRUE(stored.startsWith(QStringLiteral("0852696368456469740A")));
  const QByteArray xml = TemplateWith(QStringLiteral(R"(<TfrxRichView Name="Rich1" Left="0" Top="0" Width="600"
      Height="120" GapX="2" GapY="1" PropData="%1"/>)")
                                          .arg(stored));
  ReportTemplate tpl;
  ASSERT_TRUE(tpl.load(xml));
  const ReportObject& view = *tpl.findObject(QStringLiteral("Rich1"));
  EXPECT_EQ(RtfOf(view), rtf);
  const RichText text = ParseRtf(RtfOf(view));
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].align, PreparedItem::HAlign::Center);
  ASSERT_EQ(text[0].runs.size(), 1u);
  EXPECT_EQ(text[0].runs[0].text, QStringLiteral("Title"));
  EXPECT_TRUE(text[0].runs[0].bold);
  EXPECT_DOUBLE_EQ(text[0].runs[0].sizePt, 20);
  EXPECT_EQ(text[1].align, PreparedItem::HAlign::Right);
  ASSERT_EQ(text[1].runs.size(), 2u);
  EXPECT_TRUE(text[1].runs[0].italic);
  EXPECT_FALSE(text[1].runs[0].bold);
  EXPECT_DOUBLE_EQ(text[1].runs[0].sizePt, 10);
  EXPECT_EQ(text[1].runs[0].colour, QColor(255, 0, 0));
  EXPECT_EQ(text[1].runs[1].text, QStringLiteral(" blue"));
  EXPECT_EQ(text[1].runs[1].colour, QColor(0, 0, 255));

  // Drawn: the red and blue words in the right-aligned second line, the bold title centred.
  const PreparedReport r = LayOutReport(tpl);
  ASSERT_EQ(ItemsOf(r, QStringLiteral("Rich1")).size(), 1u);
  ExpectCentredTitleAndColouredWordsOnTheRight(RasterOf(*ItemsOf(r, QStringLiteral("Rich1"))[0], 150));

  // Saved, the property is written back as it came, byte for byte.
  const QByteArray saved = tpl.save();
  EXPECT_TRUE(saved.contains(("PropData=\"" + stored + "\"").toLatin1()));
  EXPECT_FALSE(saved.contains("RichEdit.PropData"));
  ReportTemplate back;
  ASSERT_TRUE(back.load(saved));
  EXPECT_EQ(back.findObject(QStringLiteral("Rich1"))->property(QStringLiteral("PropData")), stored);
  EXPECT_TRUE(back.root()->sameTree(*tpl.root()));

  // Our own earlier builds wrote the bare RTF in RichEdit.PropData: it reads, and text set again goes into PropData
  // in the format's layout.
  ReportTemplate old;
  ASSERT_TRUE(old.load(TemplateWith(QStringLiteral(R"(<TfrxRichView Name="Rich2" Left="0" Top="0" Width="600"
      Height="120" RichEdit.PropData="%1"/>)")
                                        .arg(QString::fromLatin1(rtf.toHex().toUpper())))));
  ReportObject& older = *old.findObject(QStringLiteral("Rich2"));
  EXPECT_EQ(RtfOf(older), rtf);
  SetRtf(older, rtf);
  EXPECT_FALSE(older.hasProperty(QStringLiteral("RichEdit.PropData")));
  EXPECT_EQ(older.property(QStringLiteral("PropData")), stored);
}

// What our RTF export writes, the rich-text reader reads: each memo's text with its weight, slant, size, colour and
// alignment.
TEST_F(ReportObjectsTest, RichTextReaderReadsTheRtfExport) {
  PreparedReport report;
  report.name = QStringLiteral("Rich check");
  PreparedPage& page = report.pages.emplace_back();
  auto memo = [&](const char* text, double top, bool bold, bool italic, double size, QColor colour,
                  PreparedItem::HAlign align) {
    PreparedItem it;
    it.kind = PreparedItem::Kind::Text;
    it.rectMm = QRectF(10, top, 150, 12);
    it.text = QString::fromUtf8(text);
    it.font.bold = bold;
    it.font.italic = italic;
    it.font.sizePt = size;
    it.font.colour = colour;
    it.hAlign = align;
    page.items.push_back(std::move(it));
  };
  memo("Bold heading", 10, true, false, 16, QColor(200, 0, 0), PreparedItem::HAlign::Center);
  memo("光通量 right", 30, false, true, 9, QColor(0, 0, 180), PreparedItem::HAlign::Right);
  memo("plain left", 50, false, false, 10.5, Qt::black, PreparedItem::HAlign::Left);
  QString error;
  ASSERT_TRUE(ExportRtf(report, Path("check.rtf"), RtfOptions{}, &error)) << error.toStdString();
  QFile f(Path("check.rtf"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const RichText text = ParseRtf(f.readAll());
  struct Want {
    const char* text;
    bool bold, italic;
    double size;
    QColor colour;
    PreparedItem::HAlign align;
  };
  const Want wants[] = {{"Bold heading", true, false, 16, QColor(200, 0, 0), PreparedItem::HAlign::Center},
                        {"光通量 right", false, true, 9, QColor(0, 0, 180), PreparedItem::HAlign::Right},
                        {"plain left", false, false, 10.5, Qt::black, PreparedItem::HAlign::Left}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.text);
    const RichParagraph* found = nullptr;
    for (const RichParagraph& p : text)
      if (p.runs.size() == 1 && p.runs[0].text == QString::fromUtf8(w.text)) found = &p;
    ASSERT_TRUE(found);
    const RichRun& run = found->runs[0];
    EXPECT_EQ(run.bold, w.bold);
    EXPECT_EQ(run.italic, w.italic);
    EXPECT_DOUBLE_EQ(run.sizePt, w.size);
    EXPECT_EQ(run.colour, w.colour);
    EXPECT_EQ(found->align, w.align);
  }
  // Nothing but the memos' texts: no font names, title or picture data among the runs.
  for (const RichParagraph& p : text)
    for (const RichRun& r : p.runs) EXPECT_FALSE(r.text.contains(QStringLiteral("Arial"))) << r.text.toStdString();
}

TEST_F(ReportObjectsTest, DamagedRichTextGivesWhatTextItCanAndNeverCrashes) {
  struct Case {
    QByteArray rtf;
    const char* text;  // the paragraphs' texts joined by '|'
  };
  const Case cases[] = {
      {"", ""},
      {"plain words", "plain words"},
      {"{\\rtf1 unbalanced {\\b bold", "unbalanced bold"},
      {"{\\rtf1 closes}}}} too often}", "closes too often"},
      {"{\\rtf1 cut escape \\'", "cut escape "},
      {"{\\rtf1 cut unicode \\u", "cut unicode "},
      {"{\\rtf1 huge \\fs999999999999 size}", "huge size"},
      {"{\\rtf1 \\cf99 colour out of table}", "colour out of table"},
      {QByteArray(100000, '{') + "deep" + QByteArray(100000, '}'), "deep"},
  };
  for (const Case& c : cases) {
    const QByteArray rtf = QByteArray(c.rtf).replace("\\\\", "\\");
    const RichText t = ParseRtf(rtf);
    QStringList paras;
    for (const RichParagraph& p : t) {
      QString s;
      for (const RichRun& r : p.runs) {
        s += r.text;
        EXPECT_TRUE(r.colour.isValid());
        EXPECT_LE(r.sizePt, 500);
      }
      paras << s;
    }
    EXPECT_EQ(paras.join(QLatin1Char('|')), QString::fromUtf8(c.text)) << rtf.left(60).toStdString();
  }
}

TEST_F(ReportObjectsTest, DamagedStoredRichTextGivesWhatItHoldsAndNeverCrashes) {
  struct Case {
    const char* propData;
    const char* rtf;
  };
  const Case cases[] = {
      {"", ""},
      {"zz-not-hex", ""},
      {"08526963", ""},                                                  // the entry name cut off
      {"0852696368456469740A0500", ""},                                  // the length cut off
      {"0852696368456469740A400000007B5C72746631207E7D", "{\\rtf1 ~}"},  // shorter than its length: what is there
      {"0852696368456469740A070000007B5C727466317DFFFF", "{\\rtf1}"},    // more than its length: only that much
      {"0852696368456469740C060000007B5C727466317D", ""},                // not a binary value
      {"00", ""},                                                        // no entries at all
      {"7B5C72746631206261726520525446207D00", "{\\rtf1 bare RTF }"},    // bare RTF in the format's property
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.propData);
    ReportTemplate tpl;
    ASSERT_TRUE(tpl.load(TemplateWith(QStringLiteral(R"(<TfrxRichView Name="Rich1" Left="0" Top="0" Width="200"
        Height="40" PropData="%1"/>)")
                                          .arg(QString::fromLatin1(c.propData)))));
    EXPECT_EQ(RtfOf(*tpl.findObject(QStringLiteral("Rich1"))), QByteArray(c.rtf));
    const PreparedReport r = LayOutReport(tpl);
    ASSERT_EQ(ItemsOf(r, QStringLiteral("Rich1")).size(), 1u);
    EXPECT_FALSE(RasterOf(*ItemsOf(r, QStringLiteral("Rich1"))[0], 96).isNull());
  }
}

TEST_F(ReportObjectsTest, CheckBoxDrawsCrossTickOrEmptyBox) {
  auto l = LayOut(TemplateWith(QStringLiteral(R"(
      <TfrxCheckBoxView Name="Cross" Left="0" Top="0" Width="60" Height="60" Checked="True" CheckStyle="csCross"/>
      <TfrxCheckBoxView Name="Tick" Left="100" Top="0" Width="60" Height="60" Checked="True" CheckStyle="csCheck"/>
      <TfrxCheckBoxView Name="Empty" Left="200" Top="0" Width="60" Height="60" Checked="False"/>)")));
  auto raster = [&](const char* name) { return RasterOf(*ItemsOf(l->report, QString::fromLatin1(name))[0], 150); };
  const QImage cross = raster("Cross"), tick = raster("Tick"), empty = raster("Empty");
  const QPoint centre(cross.width() / 2, cross.height() / 2);
  EXPECT_TRUE(Dark(QColor::fromRgba(cross.pixel(centre))));  // the diagonals cross in the middle
  EXPECT_FALSE(Dark(QColor::fromRgba(empty.pixel(centre))));
  EXPECT_FALSE(Dark(QColor::fromRgba(tick.pixel(cross.width() * 3 / 10 + 2, cross.height() * 3 / 10 + 2))));
  EXPECT_TRUE(Dark(QColor::fromRgba(cross.pixel(cross.width() * 3 / 10 + 2, cross.height() * 3 / 10 + 2))));
  EXPECT_GT(Count(empty, Dark), 20);  // the box itself
  EXPECT_GT(Count(tick, Dark), Count(empty, Dark));
  EXPECT_NE(cross, tick);
}

TEST_F(ReportObjectsTest, ChartDrawsLineBarAndPointSeriesWithAxisTitles) {
  auto l = LayOut(TemplateWith(QStringLiteral(R"(
      <TfrxChartView Name="Chart2" Left="0" Top="0" Width="600" Height="300" BottomAxisTitle="Bin"
                     LeftAxisTitle="Count">
        <TfrxSeriesItem ChartType="bar" SeriesColor="16711680" XSource="1;2;3;" YSource="5;9;2;"/>
        <TfrxSeriesItem ChartType="point" SeriesColor="32768" XSource="1;2;3;" YSource="3;4;8;"/>
        <TfrxSeriesItem ChartType="line" SeriesColor="255" XSource="1;3;" YSource="1;7;"/>
      </TfrxChartView>
      <TfrxChartView Name="Chart1" Left="0" Top="400" Width="600" Height="300">
        <TfrxSeriesItem XSource="400;500;600;" YSource="10;90;30;"/>
      </TfrxChartView>)")));
  const QImage img = RasterOf(*ItemsOf(l->report, QStringLiteral("Chart2"))[0], 120);
  auto near = [](QColor want) {
    return [want](const QColor& c) {
      return c.alpha() > 128 && std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
             std::abs(c.blue() - want.blue()) < 40;
    };
  };
  EXPECT_GT(Count(img, near(QColor(0, 0, 255))), 500);  // bars (0x00FF0000 is blue)
  EXPECT_GT(Count(img, near(QColor(0, 128, 0))), 20);   // points
  EXPECT_GT(Count(img, near(QColor(255, 0, 0))), 20);   // the line
  // The axis titles take room: the titled chart's plot starts further right than an untitled one would.
  EXPECT_GT(Count(img.copy(0, 0, img.width() / 40, img.height()), Dark), 0);
  // The spectrum's single line series is still drawn as before.
  EXPECT_EQ(ItemsOf(l->report, QStringLiteral("Chart1")).size(), 1u);
  EXPECT_GT(Count(RasterOf(*ItemsOf(l->report, QStringLiteral("Chart1"))[0], 120), near(QColor(200, 0, 0))), 20);
}

TEST_F(ReportObjectsTest, CrossTableSumsCellsWithRowColumnAndGrandTotals) {
  ReportTemplate tpl;
  ASSERT_TRUE(tpl.load(TemplateWith(QStringLiteral(R"(<TfrxCrossView Name="Cross1" Left="0" Top="0" Width="400"
      Height="100" CornerText="Bin" CellWidth="60" CellHeight="20"/>)"))));
  SetCrossCells(*tpl.findObject(QStringLiteral("Cross1")),
                {{"A1", "pass", 3}, {"A1", "fail", 1}, {"B2", "pass", 2}, {"A1", "pass", 1.5}, {"C|3", "fail;x", 4}});
  ReportTemplate back;
  ASSERT_TRUE(back.load(tpl.save()));
  const PreparedReport r = LayOutReport(back);
  std::vector<QStringList> grid;
  for (const PreparedItem* it : ItemsOf(r, QStringLiteral("Cross1"))) {
    const int row = static_cast<int>(std::lround((it->rectMm.top() - 10) / (20 / kPixelsPerMm)));
    if (static_cast<int>(grid.size()) <= row) grid.resize(row + 1);
    grid[row] << it->text;
  }
  const std::vector<QStringList> want = {
      {"Bin", "pass", "fail", "fail,x", "Total"},
      {"A1", "4.5", "1", "", "5.5"},
      {"B2", "2", "", "", "2"},
      {"C/3", "", "", "4", "4"},
      {"Total", "6.5", "1", "4", "11.5"},
  };
  EXPECT_EQ(grid, want);
}

TEST_F(ReportObjectsTest, CrossTableLongerThanThePageContinuesOnTheNextPages) {
  ReportTemplate tpl;
  ASSERT_TRUE(tpl.load(TemplateWith(QStringLiteral(R"(<TfrxCrossView Name="Cross1" Left="0" Top="40" Width="400"
      Height="100" CellWidth="60" CellHeight="20"/>
      <TfrxMemoView Name="After" Left="0" Top="0" Width="100" Height="20" Text="band memo"/>)"))));
  std::vector<CrossCell> cells;
  for (int i = 0; i < 120; ++i) cells.push_back({QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), "n", 1.0 * i});
  SetCrossCells(*tpl.findObject(QStringLiteral("Cross1")), cells);
  const PreparedReport r = LayOutReport(tpl);
  ASSERT_GE(r.pages.size(), 3u);  // 122 rows of 5.3 mm over 277 mm pages
  QStringList rows;
  for (const PreparedPage& p : r.pages)
    for (const PreparedItem& it : p.items) {
      if (it.objectName != u"Cross1") continue;
      EXPECT_LE(it.rectMm.bottom(), p.sizeMm.height() - p.marginBottomMm + 1e-6);
      EXPECT_GE(it.rectMm.top(), p.marginTopMm - 1e-6);
      if (it.rectMm.left() < 10.5 && it.text.startsWith(QLatin1Char('R'))) rows << it.text;
    }
  // Every row once, in order, and the totals row last.
  ASSERT_EQ(rows.size(), 120);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(rows[i], QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
  const PreparedItem& last = r.pages.back().items.back();
  EXPECT_EQ(last.text, QStringLiteral("7140"));  // 0 + 1 + ... + 119
  // The continued rows start at the top of the next page's body.
  double top = 1e9;
  for (const PreparedItem& it : r.pages[1].items) top = std::min(top, it.rectMm.top());
  EXPECT_NEAR(top, r.pages[1].marginTopMm, 1e-6);
  EXPECT_EQ(ItemsOf(r, QStringLiteral("After")).size(), 1u);
}

// The cross-table's cells as laid out, row by row (rows found from the cell height of 20 template pixels).
std::vector<QStringList> CrossGrid(const PreparedReport& r, const QString& name, double topMm) {
  std::vector<QStringList> grid;
  for (const PreparedItem* it : ItemsOf(r, name)) {
    const int row = static_cast<int>(std::lround((it->rectMm.top() - topMm) / (20 / kPixelsPerMm)));
    if (row < 0) continue;
    if (static_cast<int>(grid.size()) <= row) grid.resize(row + 1);
    grid[row] << it->text;
  }
  return grid;
}

// A flow list as the main window shows it: the row caption column first, then result columns.
ReportTable FlowListLike(const std::vector<QStringList>& rows) {
  ReportTable t;
  t.captions = {QStringLiteral("  NO"), QStringLiteral("Flux(lm)"), QStringLiteral("Vf(V)"), QStringLiteral("BIN NO."),
                QStringLiteral("BIN name")};
  t.rows = rows;
  return t;
}

TEST_F(ReportObjectsTest, CrossTableOverTheFlowListCountsAndSumsByItsColumns) {
  ReportDocument doc;
  ASSERT_TRUE(doc.loadFromData(TemplateWith(QStringLiteral(R"xml(
      <TfrxCrossView Name="ByBin" Left="0" Top="0" Width="400" Height="100" CellWidth="60" CellHeight="20"
                     CornerText="BIN" DataSetName="FlowList" RowField="bin no." Cells="old|cells|1;"/>
      <TfrxCrossView Name="FluxByBin" Left="0" Top="300" Width="400" Height="100" CellWidth="60" CellHeight="20"
                     CornerText="BIN" DataSetName="FlowList" RowField="BIN NO." ColumnField="BIN name"
                     CellField="Flux(lm)" CellFunction="Sum"/>
      <TfrxCrossView Name="NoSuchField" Left="0" Top="600" Width="400" Height="100" CellWidth="60" CellHeight="20"
                     DataSetName="FlowList" RowField="Colour"/>
      <TfrxCrossView Name="Literal" Left="0" Top="800" Width="400" Height="60" CellWidth="60" CellHeight="20"
                     Cells="b|y|2;a|x|1;"/>)xml"))));
  // Newest first, as the list shows them; "10" sorts after "2"; one reading without a flux is counted, not summed.
  doc.setTable(QStringLiteral("FlowList"), FlowListLike({{"2_3", "12.5", "3.01", "10", "C1"},
                                                         {"2_2", "", "3.00", "2", "A2"},
                                                         {"2_1", "7", "2.98", "2", "A2"},
                                                         {"1_3", "1.5", "2.97", "1", "A1"},
                                                         {"1_2", "3", "2.99", "2", "B2"},
                                                         {"1_1", "2.25", "3.02", "1", "A1"}}));
  const PreparedReport r = doc.prepare();
  const std::vector<QStringList> byBin = {
      {"BIN", "Count", "Total"}, {"1", "2", "2"}, {"2", "3", "3"}, {"10", "1", "1"}, {"Total", "6", "6"}};
  EXPECT_EQ(CrossGrid(r, QStringLiteral("ByBin"), 10), byBin);
  const std::vector<QStringList> fluxByBin = {{"BIN", "A1", "A2", "B2", "C1", "Total"},
                                              {"1", "3.75", "", "", "", "3.75"},
                                              {"2", "", "7", "3", "", "10"},
                                              {"10", "", "", "", "12.5", "12.5"},
                                              {"Total", "3.75", "7", "3", "12.5", "26.25"}};
  EXPECT_EQ(CrossGrid(r, QStringLiteral("FluxByBin"), 10 + 300 / kPixelsPerMm), fluxByBin);
  // A field the table does not have gives an empty table, not another column's numbers.
  const std::vector<QStringList> none = {{"", "Total"}, {"Total", "0"}};
  EXPECT_EQ(CrossGrid(r, QStringLiteral("NoSuchField"), 10 + 600 / kPixelsPerMm), none);
  // The literal cells still work, in their own order.
  const std::vector<QStringList> literal = {
      {"", "y", "x", "Total"}, {"b", "2", "", "2"}, {"a", "", "1", "1"}, {"Total", "2", "1", "3"}};
  EXPECT_EQ(CrossGrid(r, QStringLiteral("Literal"), 10 + 800 / kPixelsPerMm), literal);
  // The template keeps its own cells; without the table the view shows them.
  EXPECT_EQ(doc.findObject(QStringLiteral("ByBin"))->property(QStringLiteral("Cells")), QStringLiteral("old|cells|1;"));
  const PreparedReport plain = LayOutReport(doc.reportTemplate());
  const std::vector<QStringList> old = {{"BIN", "cells", "Total"}, {"old", "1", "1"}, {"Total", "1", "1"}};
  EXPECT_EQ(CrossGrid(plain, QStringLiteral("ByBin"), 10), old);
}

TEST_F(ReportObjectsTest, CrossTableOverALongFlowListContinuesOnTheNextPages) {
  ReportDocument doc;
  ASSERT_TRUE(doc.loadFromData(TemplateWith(QStringLiteral(R"(<TfrxCrossView Name="Cross1" Left="0" Top="40"
      Width="400" Height="100" CellWidth="60" CellHeight="20" DataSetName="FlowList" RowField="BIN NO."
      ColumnField="BIN name" CellFunction="Count"/>)"))));
  std::vector<QStringList> rows;
  for (int i = 0; i < 150; ++i)  // bins 1 to 75, two LEDs each, one of bin name "A" and one of "B"
    rows.push_back({QStringLiteral("1_%1").arg(i), QStringLiteral("1"), QStringLiteral("3"),
                    QString::number(75 - i / 2), i % 2 ? QStringLiteral("A") : QStringLiteral("B")});
  doc.setTable(QStringLiteral("FlowList"), FlowListLike(rows));
  const PreparedReport r = doc.prepare();
  ASSERT_GE(r.pages.size(), 2u);  // 77 rows of 5.3 mm over a 277 mm page
  QStringList order;
  for (const PreparedPage& p : r.pages)
    for (const PreparedItem& it : p.items) {
      if (it.objectName != u"Cross1") continue;
      EXPECT_LE(it.rectMm.bottom(), p.sizeMm.height() - p.marginBottomMm + 1e-6);
      EXPECT_GE(it.rectMm.top(), p.marginTopMm - 1e-6);
      if (std::abs(it.rectMm.left() - 10) < 0.5) order << it.text;
    }
  ASSERT_EQ(order.size(), 77);  // the caption row, 75 bins, the total row
  for (int bin = 1; bin <= 75; ++bin) EXPECT_EQ(order[bin], QString::number(bin));
  EXPECT_EQ(order.back(), QStringLiteral("Total"));
  EXPECT_EQ(r.pages.back().items.back().text, QStringLiteral("150"));
  // The second page goes on from the top of its body.
  double top = 1e9;
  for (const PreparedItem& it : r.pages[1].items) top = std::min(top, it.rectMm.top());
  EXPECT_NEAR(top, r.pages[1].marginTopMm, 1e-6);
}

TEST_F(ReportObjectsTest, DialogPageValuesReachTheMemos) {
  ReportDocument doc;
  ASSERT_TRUE(doc.loadFromData(
      TemplateWith(QStringLiteral(R"(<TfrxMemoView Name="Memo1" Left="0" Top="0" Width="400" Height="20"
                        Text="Lot: [Edit1.Text] aged: [CheckBox1.Checked]"/>)"),
                   QStringLiteral(R"(<TfrxDialogPage Name="DialogPage1" Caption="Batch" Width="300" Height="160">
        <TfrxLabelControl Name="Label1" Left="8" Top="8" Width="80" Height="16" Caption="Lot:"/>
        <TfrxEditControl Name="Edit1" Left="90" Top="8" Width="150" Height="21" Text="L-1"/>
        <TfrxCheckBoxControl Name="CheckBox1" Left="8" Top="40" Width="120" Height="20" Caption="Aged"/>
        <TfrxButtonControl Name="Button1" Left="8" Top="100" Width="75" Height="25" Caption="OK" ModalResult="1"/>
        <TfrxButtonControl Name="Button2" Left="100" Top="100" Width="75" Height="25" Caption="Cancel" ModalResult="2"/>
      </TfrxDialogPage>)"))));
  const auto pages = DialogPagesOf(doc.reportTemplate());
  ASSERT_EQ(pages.size(), 1u);
  DialogPageWindow w(*pages[0]);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Batch"));
  ASSERT_TRUE(qobject_cast<QLabel*>(w.control(QStringLiteral("Label1"))));
  auto* edit = qobject_cast<QLineEdit*>(w.control(QStringLiteral("Edit1")));
  auto* box = qobject_cast<QCheckBox*>(w.control(QStringLiteral("CheckBox1")));
  ASSERT_TRUE(edit && box);
  EXPECT_EQ(edit->text(), QStringLiteral("L-1"));
  EXPECT_EQ(edit->geometry(), QRect(90, 8, 150, 21));
  edit->setText(QStringLiteral("批次 7"));
  box->setChecked(true);
  qobject_cast<QPushButton*>(w.control(QStringLiteral("Button1")))->click();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  doc.setVariables(w.values());
  const PreparedReport r = doc.prepare();
  ASSERT_EQ(ItemsOf(r, QStringLiteral("Memo1")).size(), 1u);
  EXPECT_EQ(ItemsOf(r, QStringLiteral("Memo1"))[0]->text, QStringLiteral("Lot: 批次 7 aged: True"));
  // The dialog page is not a printed page, and the template keeps the expressions.
  EXPECT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(doc.findObject(QStringLiteral("Memo1"))->text(),
            QStringLiteral("Lot: [Edit1.Text] aged: [CheckBox1.Checked]"));
  DialogPageWindow cancelled(*pages[0]);
  qobject_cast<QPushButton*>(cancelled.control(QStringLiteral("Button2")))->click();
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST_F(ReportObjectsTest, OleObjectsAreKeptAndDrawnFromTheirPictureOrAsAnEmptyFrame) {
  QImage green(30, 30, QImage::Format_RGB32);
  green.fill(Qt::green);
  ReportTemplate tpl;
  ASSERT_TRUE(tpl.load(TemplateWith(QStringLiteral(R"(
      <TfrxOLEView Name="Ole1" Left="0" Top="0" Width="100" Height="100" OleData="D0CF11E0A1B11AE1"/>
      <TfrxOLEView Name="Ole2" Left="200" Top="0" Width="100" Height="100" OleData="D0CF11E0A1B11AE1"/>)"))));
  tpl.findObject(QStringLiteral("Ole1"))->storePicture(green);
  ReportTemplate back;
  ASSERT_TRUE(back.load(tpl.save()));
  EXPECT_TRUE(back.root()->sameTree(*tpl.root()));
  EXPECT_EQ(back.findObject(QStringLiteral("Ole2"))->property(QStringLiteral("OleData")),
            QStringLiteral("D0CF11E0A1B11AE1"));
  const PreparedReport r = LayOutReport(back);
  const QImage withPicture = RasterOf(*ItemsOf(r, QStringLiteral("Ole1"))[0], 96);
  EXPECT_GT(Count(withPicture, [](const QColor& c) { return c == QColor(Qt::green); }), 50 * 50);
  const PreparedItem& frame = *ItemsOf(r, QStringLiteral("Ole2"))[0];
  EXPECT_TRUE(frame.frame.left && frame.frame.top && frame.frame.right && frame.frame.bottom);
  const QImage empty = RasterOf(frame, 300);
  EXPECT_GT(Count(empty.copy(0, 0, 3, empty.height()), Dark), empty.height() / 2);  // the frame's left edge
  EXPECT_FALSE(Dark(QColor::fromRgba(empty.pixel(empty.width() / 2, empty.height() / 2))));
}

TEST_F(ReportObjectsTest, CompressedTemplatesAndPreparedReportsLoadLikePlainOnes) {
  ReportTemplate tpl;
  ASSERT_TRUE(tpl.load(TemplateWith(QStringLiteral(R"(<TfrxMemoView Name="Memo1" Left="0" Top="0" Width="200"
      Height="20" Text="压缩 compressed" Odd.Property="kept"/>)"))));
  EXPECT_FALSE(tpl.compressed());
  tpl.setCompressed(true);
  ASSERT_TRUE(tpl.saveFile(Path("packed.fr3")));
  QFile f(Path("packed.fr3"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray packed = f.readAll();
  EXPECT_TRUE(LooksCompressed(packed));
  EXPECT_FALSE(packed.contains("TfrxReport"));
  ReportTemplate back;
  QString error;
  ASSERT_TRUE(back.loadFile(Path("packed.fr3"), &error)) << error.toStdString();
  EXPECT_TRUE(back.compressed());  // saved again the way it came
  EXPECT_TRUE(back.root()->sameTree(*tpl.root()));
  // A damaged stream is refused with a reason, never half read.
  QByteArray damaged = packed.left(packed.size() / 2);
  EXPECT_FALSE(back.load(damaged, &error));
  EXPECT_TRUE(back.isEmpty());
  EXPECT_FALSE(error.isEmpty());
  damaged = packed;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  EXPECT_FALSE(back.load(damaged, &error));

  const PreparedReport report = LayOutReport(tpl);
  ASSERT_TRUE(SavePreparedReportFile(report, Path("packed.fpx"), &error, true));
  QFile pf(Path("packed.fpx"));
  ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(LooksCompressed(pf.readAll()));
  PreparedReport loaded;
  ASSERT_TRUE(LoadPreparedReportFile(Path("packed.fpx"), &loaded, &error)) << error.toStdString();
  ASSERT_EQ(loaded.pages.size(), 1u);
  ASSERT_EQ(ItemsOf(loaded, QStringLiteral("Memo1")).size(), 1u);
  EXPECT_EQ(ItemsOf(loaded, QStringLiteral("Memo1"))[0]->text, QStringLiteral("压缩 compressed"));
}

}  // namespace
}  // namespace kqb::ui::report
