// Templates in the forms stations have them: numbers with a decimal comma, texts in the local code page under an
// utf-8 header, FastReport 3's Memo.Text, dot-matrix pages, bar codes of every type (read back from the exported
// picture by zbarimg), gradients, subreports, HTML memos and system variables; and the preview as it first opens.
// Each template here is a small one written for its case.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <QComboBox>
#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStringDecoder>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <set>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/extra_objects.h"
#include "app/ui/report/preview_window.h"
#include "app/ui/report/report_engine.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"

namespace kqb::ui::report {
namespace {

namespace fs = std::filesystem;

// A template of one page: the bands (and views) given, A4 with 10 mm margins unless the page attributes say more.
QByteArray Page(const QString& bands, const QString& pageAttributes = {}, const QString& more = {}) {
  return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="3.18" ReportOptions.Name="Station" %3>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" TopMargin="10" RightMargin="10"
                  BottomMargin="10" %2>
%1
  </TfrxReportPage>
</TfrxReport>)")
      .arg(bands, pageAttributes, more)
      .toUtf8();
}

std::vector<const PreparedItem*> ItemsOf(const PreparedReport& r, const QString& object) {
  std::vector<const PreparedItem*> out;
  for (const PreparedPage& p : r.pages)
    for (const PreparedItem& it : p.items)
      if (it.objectName == object) out.push_back(&it);
  return out;
}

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
bool White(const QColor& c) { return c.alpha() > 128 && c.red() > 235 && c.green() > 235 && c.blue() > 235; }

QByteArray Convert(const QByteArray& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  QByteArray out(utf8.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(utf8.constData());
  char* dst = out.data();
  size_t left = static_cast<size_t>(utf8.size()), room = static_cast<size_t>(out.size());
  EXPECT_NE(iconv(cd, &src, &left, &dst, &room), static_cast<size_t>(-1)) << to;
  iconv_close(cd);
  out.resize(out.size() - static_cast<qsizetype>(room));
  return out;
}

bool ValidUtf8(const QByteArray& b) {
  QStringDecoder d(QStringDecoder::Utf8);
  const QString decoded = d(b);
  return !decoded.isNull() && !d.hasError();
}

class StationTemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_station_templates_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetReportLogSink([this](const QString& line) { log_.push_back(line); });
  }
  void TearDown() override {
    SetReportLogSink(nullptr);
    SetTemplateCodePage("GBK");
    SetPreviewLanguage(true);
    fs::remove_all(dir_);
  }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

  ReportTemplate& Load(const QByteArray& bytes) {
    QString error;
    EXPECT_TRUE(tpl_.load(bytes, &error)) << error.toStdString();
    return tpl_;
  }

  static std::string Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) return "<did not finish>";
    return p.readAllStandardOutput().toStdString();
  }
  // Leaves the file in KQB_TEST_ARTIFACTS, when set.
  static void Keep(const QString& path, const std::string& as) {
    const char* where = std::getenv("KQB_TEST_ARTIFACTS");
    if (!where || !*where) return;
    std::error_code ec;
    fs::create_directories(where, ec);
    fs::copy_file(path.toStdString(), fs::path(where) / as, fs::copy_options::overwrite_existing, ec);
  }

  fs::path dir_;
  ReportTemplate tpl_;
  std::vector<QString> log_;
};

TEST_F(StationTemplatesTest, NumbersWithADecimalCommaPlaceTheViewsAndKeepTheirText) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {{"3,77953", 3.77953},     {"3.77953", 3.77953}, {"-13", -13.0},
                        {" 718,1107 ", 718.1107}, {"1e3", 1000.0},      {"1,2,3", std::nullopt},
                        {"1,5.2", std::nullopt},  {"", std::nullopt},   {"abc", std::nullopt},
                        {"nan", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> v = ParseReportNumber(QString::fromLatin1(c.text));
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value);
    }
  }

  // A template saved under a locale with a decimal comma: paper, margins, band, memo and font all in that form.
  const QByteArray xml = Page(QStringLiteral(R"(
    <TfrxReportTitle Name="ReportTitle1" Left="0" Top="18,89765" Width="718,1107" Height="113,3859">
      <TfrxMemoView Name="Memo1" Left="37,7953" Top="18,89765" Width="302,3624" Height="37,7953" Font.Height="-16"
                    Font.Name="Arial" Text="Comma placed"/>
      <TfrxLineView Name="Line1" Left="0" Top="75,5906" Width="718,1107" Height="0" Frame.Width="1,5"/>
    </TfrxReportTitle>)"),
                              QStringLiteral(R"(PaperSize="256" )"))
                             .replace("PaperWidth=\"210\"", "PaperWidth=\"215,9\"")
                             .replace("PaperHeight=\"297\"", "PaperHeight=\"279,4\"")
                             .replace("LeftMargin=\"10\"", "LeftMargin=\"12,5\"");
  ReportTemplate& tpl = Load(xml);
  const PreparedReport r = LayOutReport(tpl);
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_NEAR(r.pages[0].sizeMm.width(), 215.9, 1e-9);
  EXPECT_NEAR(r.pages[0].sizeMm.height(), 279.4, 1e-9);
  const auto memo = ItemsOf(r, QStringLiteral("Memo1"));
  ASSERT_EQ(memo.size(), 1u);
  EXPECT_NEAR(memo[0]->rectMm.left(), 12.5 + 10, 1e-3);
  EXPECT_NEAR(memo[0]->rectMm.top(), 10 + 5, 1e-3);  // the title starts at the top margin, the memo 5 mm below
  EXPECT_NEAR(memo[0]->rectMm.width(), 80, 1e-3);
  EXPECT_NEAR(memo[0]->rectMm.height(), 10, 1e-3);
  EXPECT_NEAR(memo[0]->font.sizePt, 12, 1e-9);
  EXPECT_NEAR(ItemsOf(r, QStringLiteral("Line1"))[0]->penWidthMm, 1.5 / kPixelsPerMm, 1e-9);
  // The save writes the numbers as the template had them.
  const QByteArray saved = tpl.save();
  EXPECT_TRUE(saved.contains("Left=\"37,7953\"")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("PaperWidth=\"215,9\""));

  // In the PDF the memo's text stands where the memo is: 22.5 mm plus the 2-pixel gap from the left edge.
  ASSERT_TRUE(ExportPdf(r, Path("comma.pdf"), PdfOptions{}, nullptr));
  Keep(Path("comma.pdf"), "station_comma.pdf");
  const QString bbox = QString::fromStdString(Run(QStringLiteral(KQB_PDFTOTEXT), {"-bbox", Path("comma.pdf"), "-"}));
  const QRegularExpressionMatch word =
      QRegularExpression(QStringLiteral(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>Comma</word>)re"))
          .match(bbox);
  ASSERT_TRUE(word.hasMatch()) << bbox.toStdString();
  const double mmPerPoint = 25.4 / 72;
  EXPECT_NEAR(word.captured(1).toDouble() * mmPerPoint, 22.5 + 2 / kPixelsPerMm, 1.0);
  EXPECT_NEAR(word.captured(2).toDouble() * mmPerPoint, 15 + 1 / kPixelsPerMm, 2.0);
}

TEST_F(StationTemplatesTest, TextsInTheLocalCodePageUnderAnUtf8HeaderAreReadAndSavedBackAsTheyCame) {
  const QString chinese = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="3.18" ReportOptions.Name="测试报告">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
    <TfrxReportTitle Name="ReportTitle1" Left="0" Top="0" Width="718" Height="100">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="400" Height="30" Font.Charset="134" Font.Name="宋体"
                    Memo.Text="光通量测试报告"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>)");
  const QString western = QString(chinese)
                              .replace(QStringLiteral("光通量测试报告"), QStringLiteral("Größe für Lichtstrom"))
                              .replace(QStringLiteral("测试报告"), QStringLiteral("Prüfbericht"))
                              .replace(QStringLiteral("Font.Charset=\"134\" Font.Name=\"宋体\""),
                                       QStringLiteral("Font.Charset=\"0\" Font.Name=\"Arial\""));
  QString noHint = chinese;
  noHint.remove(QStringLiteral(" Font.Charset=\"134\""));
  // Western text with the default character set (1), as most templates have it: its bytes read as GBK too, as rare
  // characters ("ENDERE荗").
  const QString westernDefault =
      QString(western)
          .replace(QStringLiteral("Größe für Lichtstrom"), QStringLiteral("ENDEREÇO NÚMERO Espécie"))
          .replace(QStringLiteral("Font.Charset=\"0\""), QStringLiteral("Font.Charset=\"1\""));
  struct Case {
    const char* what;
    QByteArray bytes;
    QByteArray stationPage;  // the station's setting
    QString text;
    QByteArray codePage;
  };
  const Case cases[] = {
      {"GBK, the fonts say so", Convert(chinese.toUtf8(), "GBK"), "GBK", QStringLiteral("光通量测试报告"), "GBK"},
      {"cp1252, the fonts say so", Convert(western.toUtf8(), "CP1252"), "GBK", QStringLiteral("Größe für Lichtstrom"),
       "CP1252"},
      {"GBK, no hint: the station's", Convert(noHint.toUtf8(), "GBK"), "GBK", QStringLiteral("光通量测试报告"), "GBK"},
      {"cp1252, default character set, on a Chinese station", Convert(westernDefault.toUtf8(), "CP1252"), "GBK",
       QStringLiteral("ENDEREÇO NÚMERO Espécie"), "CP1252"},
      {"UTF-8 as it says", chinese.toUtf8(), "GBK", QStringLiteral("光通量测试报告"), ""},
      {"declared windows-1252", Convert(QString(western).replace("utf-8", "windows-1252").toUtf8(), "CP1252"), "GBK",
       QStringLiteral("Größe für Lichtstrom"), "windows-1252"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetTemplateCodePage(c.stationPage);
    ReportTemplate tpl;
    QString error;
    ASSERT_TRUE(tpl.load(c.bytes, &error)) << error.toStdString();
    EXPECT_EQ(tpl.codePage(), c.codePage);
    EXPECT_EQ(tpl.findObject(QStringLiteral("Memo1"))->text(), c.text);
    const PreparedReport r = LayOutReport(tpl);
    EXPECT_EQ(ItemsOf(r, QStringLiteral("Memo1"))[0]->text, c.text);
    // Saved in the code page it came in, and read back the same.
    const QByteArray saved = tpl.save();
    EXPECT_EQ(ValidUtf8(saved), c.codePage.isEmpty());
    if (!c.codePage.isEmpty()) {
      EXPECT_TRUE(saved.contains(Convert(c.text.toUtf8(), c.codePage.constData())));
    }
    ReportTemplate again;
    ASSERT_TRUE(again.load(saved, &error)) << error.toStdString();
    EXPECT_TRUE(again.root()->sameTree(*tpl.root()));
    // A text the code page cannot hold keeps the file readable: UTF-8 then.
    tpl.findObject(QStringLiteral("Memo1"))->setText(QStringLiteral("Ω ✓ 光"));
    ASSERT_TRUE(again.load(tpl.save(), &error)) << error.toStdString();
    EXPECT_EQ(again.findObject(QStringLiteral("Memo1"))->text(), QStringLiteral("Ω ✓ 光"));
  }

  // UTF-8 but for a few bytes in the code page of the station that saved it (the printer's name): the texts are
  // UTF-8, the stray bytes read in a code page, and the file saves as UTF-8.
  {
    QByteArray mixed = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.15" PrintOptions.Printer="PRINTER">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
    <TfrxReportTitle Name="ReportTitle1" Left="0" Top="0" Width="718" Height="100">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="700" Height="30" Font.Charset="1" Font.Name="Arial"
                    Text="Примечание: движение готовой продукции"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>)")
                           .toUtf8();
    mixed.replace("PRINTER", "Canon MF4010 (\xea\xee\xef\xe8\xff 1)");  // "копия" in cp1251
    ASSERT_FALSE(ValidUtf8(mixed));
    ReportTemplate tpl;
    QString error;
    ASSERT_TRUE(tpl.load(mixed, &error)) << error.toStdString();
    EXPECT_EQ(tpl.findObject(QStringLiteral("Memo1"))->text(),
              QStringLiteral("Примечание: движение готовой продукции"));
    EXPECT_EQ(ItemsOf(LayOutReport(tpl), QStringLiteral("Memo1"))[0]->text,
              QStringLiteral("Примечание: движение готовой продукции"));
    EXPECT_TRUE(
        tpl.root()->property(QStringLiteral("PrintOptions.Printer")).startsWith(QStringLiteral("Canon MF4010 (")));
    const QByteArray saved = tpl.save();
    EXPECT_TRUE(ValidUtf8(saved));
    ReportTemplate again;
    ASSERT_TRUE(again.load(saved, &error)) << error.toStdString();
    EXPECT_TRUE(again.root()->sameTree(*tpl.root()));
  }

  // The only bytes that are no UTF-8 lie in a comment, which a save drops: the saved file still reads as it was.
  {
    QByteArray gbk = Convert(chinese.toUtf8(), "GBK");
    gbk.replace(Convert(QStringLiteral("光通量测试报告").toUtf8(), "GBK"), "\xC3\xA9");  // "脙漏" in GBK, "é" in UTF-8
    gbk.replace("<TfrxReportPage", "<!-- \xFF --><TfrxReportPage");
    ReportTemplate tpl;
    ASSERT_TRUE(tpl.load(gbk));
    const QString text = tpl.findObject(QStringLiteral("Memo1"))->text();
    EXPECT_NE(text, QStringLiteral("é"));
    ReportTemplate again;
    ASSERT_TRUE(again.load(tpl.save()));
    EXPECT_EQ(again.findObject(QStringLiteral("Memo1"))->text(), text);
    EXPECT_EQ(again.save(), tpl.save());
  }

  // A damaged file in the local code page names the line the fault is on, not line 1.
  QByteArray damaged = Convert(chinese.toUtf8(), "GBK");
  damaged.replace("Height=\"30\"", "Height=\"30\" <oops");
  ReportTemplate tpl;
  QString error;
  EXPECT_FALSE(tpl.load(damaged, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("(line 5)"))) << error.toStdString();
}

TEST_F(StationTemplatesTest, EveryMemoTextFormIsDrawnFilledAndKeptOnSave) {
  struct Case {
    const char* form;
    const char* memo;
    const char* sourceAfterFill;
  };
  const Case cases[] = {
      {"Text", R"(<TfrxMemoView Name="Memo44" Left="0" Top="0" Width="300" Height="40" Text="A&#13;&#10;B"/>)", "Text"},
      {"Memo.Text",
       R"(<TfrxMemoView Name="Memo44" Left="0" Top="0" Width="300" Height="40" Memo.Text="A&#13;&#10;B"/>)",
       "Memo.Text"},
      {"Memo.text",
       R"(<TfrxMemoView Name="Memo44" Left="0" Top="0" Width="300" Height="40" Memo.text="A&#13;&#10;B"/>)",
       "Memo.text"},
      {"Memo.UTF8W",
       R"(<TfrxMemoView Name="Memo44" Left="0" Top="0" Width="300" Height="40" Memo.UTF8W="A&#13;&#10;B"/>)", "Text"},
      {"child element",
       R"(<TfrxMemoView Name="Memo44" Left="0" Top="0" Width="300" Height="40"><Memo>A&#13;&#10;B</Memo></TfrxMemoView>)",
       "<Memo>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    ReportTemplate tpl;
    ASSERT_TRUE(
        tpl.load(Page(QStringLiteral(R"(<TfrxReportTitle Name="ReportTitle1" Height="100">%1</TfrxReportTitle>)")
                          .arg(QString::fromUtf8(c.memo)))));
    ReportObject* memo = tpl.findObject(QStringLiteral("Memo44"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->text(), QStringLiteral("A\nB"));
    EXPECT_EQ(ItemsOf(LayOutReport(tpl), QStringLiteral("Memo44"))[0]->text, QStringLiteral("A\nB"));
    // The report command fills it; the saved template keeps the form and holds no second text.
    memo->setText(QStringLiteral("产品型号:KQ\n第二行"));
    EXPECT_EQ(memo->textSource(), QString::fromLatin1(c.sourceAfterFill));
    EXPECT_EQ(ItemsOf(LayOutReport(tpl), QStringLiteral("Memo44"))[0]->text, QStringLiteral("产品型号:KQ\n第二行"));
    ReportTemplate again;
    ASSERT_TRUE(again.load(tpl.save()));
    EXPECT_EQ(again.findObject(QStringLiteral("Memo44"))->text(), QStringLiteral("产品型号:KQ\n第二行"));
    EXPECT_EQ(again.findObject(QStringLiteral("Memo44"))->textSource(), QString::fromLatin1(c.sourceAfterFill));
    const QByteArray saved = tpl.save();
    EXPECT_EQ(saved.count("产品型号"), 1);
  }
}

TEST_F(StationTemplatesTest, DotMatrixPageLoadsDrawsAndExportsWithLongLinesWrapped) {
  const QString tail = QStringLiteral("END-OF-THE-LONG-LINE");
  const QByteArray xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="3.18" ReportOptions.Name="Dot matrix">
  <TfrxDMPPage Name="Page1" PaperWidth="210" PaperHeight="140" LeftMargin="0" TopMargin="0" RightMargin="0"
               BottomMargin="0">
    <TfrxReportTitle Name="ReportTitle1" Left="0" Top="0" Width="793,7" Height="51">
      <TfrxDMPMemoView Name="Head" Left="0" Top="0" Width="480" Height="17" FontStyle="1" Memo.Text="INVOICE 7100"/>
      <TfrxDMPLineView Name="Rule" Left="0" Top="17" Width="480" Height="17"/>
      <TfrxDMPCommand Name="Reset" Left="0" Top="34" Width="10" Height="17" Command="#27#64"/>
    </TfrxReportTitle>
    <TfrxMasterData Name="MasterData1" Left="0" Top="80" Width="793,7" Height="51" RowCount="2">
      <TfrxDMPMemoView Name="Row" Left="0" Top="0" Width="2000" Height="17" WordWrap="False"
                       Text="Row [Line]: %1 %2"/>
    </TfrxMasterData>
  </TfrxDMPPage>
</TfrxReport>)")
                             .arg(QString(100, QLatin1Char('x')), tail)
                             .toUtf8();
  ReportTemplate& tpl = Load(xml);
  ASSERT_EQ(tpl.pages().size(), 1u);
  const PreparedReport r = LayOutReport(tpl);
  ASSERT_EQ(r.pages.size(), 1u);
  const auto head = ItemsOf(r, QStringLiteral("Head"));
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0]->text, QStringLiteral("INVOICE 7100"));
  EXPECT_TRUE(head[0]->font.bold);
  // Drawn: ink in the memo's box and along the line, nothing of the printer command.
  const QImage page = PageImage(r.pages[0], 96);
  const QRectF box = head[0]->rectMm;
  EXPECT_GT(Count(page.copy(QRectF(box.topLeft() * kPixelsPerMm, box.size() * kPixelsPerMm).toRect()), Dark), 30);
  EXPECT_EQ(ItemsOf(r, QStringLiteral("Rule")).size(), 1u);
  const auto rows = ItemsOf(r, QStringLiteral("Row"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1]->text.startsWith(QStringLiteral("Row 2: ")));

  // The plain-text export and the dot-matrix export have every text; the long line goes on in the next line.
  ASSERT_TRUE(ExportText(r, Path("dmp.txt"), nullptr));
  const std::string text = GbkToUtf8(Run(QStringLiteral("cat"), {Path("dmp.txt")}));
  EXPECT_NE(text.find("INVOICE 7100"), std::string::npos);
  DotMatrixOptions options;
  const QByteArray bytes = DotMatrixBytes(r, options);
  EXPECT_TRUE(
      bytes.contains("\x1b"
                     "EINVOICE 7100\x1b"
                     "F"));
  // The printer command "#27#64" goes out as ESC @ at the start of its row (row 2: 34 px at 6 lines per inch).
  EXPECT_EQ(bytes.split('\n').value(2), QByteArray("\x1b@\r"));
  const QList<QByteArray> lines = bytes.split('\n');
  int first = -1;
  for (int i = 0; i < lines.size(); ++i)
    if (lines[i].startsWith("Row 1: ")) first = i;
  ASSERT_GE(first, 0) << bytes.toStdString();
  EXPECT_EQ(lines[first].trimmed().size(), options.columns);
  EXPECT_TRUE(lines[first + 1].trimmed().endsWith(tail.toLatin1())) << lines[first + 1].toStdString();
}

// The bar types, the data each is given and what zbarimg reads back (empty: a kind zbar does not read).
struct BarCase {
  const char* type;
  const char* data;
  const char* zbar;
};
const BarCase kBars[] = {
    {"bcCode_2_5_interleaved", "12345678", "I2/5:12345678"},
    {"bcCode_2_5_industrial", "1234567", ""},
    {"bcCode_2_5_matrix", "1234567", ""},
    {"bcCode39", "KQB7100", "CODE-39:KQB7100"},
    {"bcCode39Extended", "Led-7100a", "CODE-39:L+E+D-7100+A"},  // zbar gives the full-ASCII pairs as they are
    {"bcCode128", "KQB-7100 A1", "CODE-128:KQB-7100 A1"},
    {"bcCode128A", "LED128A", "CODE-128:LED128A"},
    {"bcCode128B", "led128b", "CODE-128:led128b"},
    {"bcCode128C", "123456", "CODE-128:123456"},
    {"bcCode93", "CODE93", "CODE-93:CODE93"},
    {"bcCode93Extended", "Code93x", "CODE-93:Code93x"},
    {"bcCodeMSI", "123456", ""},
    {"bcCodePostNet", "12345", ""},
    {"bcCodeCodabar", "A123456B", "Codabar:A123456B"},
    {"bcCodeEAN8", "1234567", "EAN-8:12345670"},
    {"bcCodeEAN13", "400638133393", "EAN-13:4006381333931"},
    {"bcCodeUPC_A", "03600029145", "UPC-A:036000291452"},
    {"bcCodeUPC_E0", "123456", "UPC-A:012345000065"},  // zbar gives UPC-E as the UPC-A it stands for
    {"bcCodeUPC_E1", "123456", ""},
    {"bcCodeEAN128", "(01)09501101530003", "CODE-128:0109501101530003"},
    {"bcCodeEAN128B", "KQB7100", "CODE-128:KQB7100"},
    {"bcCodeQR", "光通量 12.5 lm", "QR-Code:光通量 12.5 lm"},
    {"bcCodeUPC_Supp2", "12", ""},
    {"bcCodeUPC_Supp5", "52495", ""},
};

TEST_F(StationTemplatesTest, BarCodesOfEveryTypeAreDrawnAndReadBackFromTheExportedPicture) {
  // Two columns of bar codes on a long page; the data from Text, from a string constant, or from a memo.
  QString views = QStringLiteral(R"(<TfrxMemoView Name="Source" Left="0" Top="0" Width="300" Height="16" Text="%1"/>)")
                      .arg(QLatin1String(kBars[15].data));
  int i = 0;
  for (const BarCase& b : kBars) {
    const int column = i % 2, row = i / 2;
    const bool matrix = QLatin1String(b.type) == QLatin1String("bcCodeQR");
    QString data = QStringLiteral("Text=\"%1\"").arg(QString::fromUtf8(b.data).toHtmlEscaped());
    if (i % 3 == 1) data = QStringLiteral("Expression=\"'%1'\" Text=\"wrong\"").arg(QString::fromUtf8(b.data));
    if (i == 15) data = QStringLiteral("Expression=\"[Source]\"");
    views += QStringLiteral(R"(<TfrxBarCodeView Name="Bar%1" Left="%2" Top="%3" Width="%4" Height="%5" BarType="%6" %7
                                ShowText="False"/>)")
                 .arg(i)
                 .arg(column * 400)
                 .arg(40 + row * 150)
                 .arg(matrix ? 110 : 300)
                 .arg(matrix ? 110 : 90)
                 .arg(QLatin1String(b.type), data);
    ++i;
  }
  ReportTemplate& tpl =
      Load(Page(QStringLiteral(R"(<TfrxMasterData Name="MasterData1" Height="2000" RowCount="1">%1</TfrxMasterData>)")
                    .arg(views),
                QStringLiteral(R"(PaperHeight="600")"))
               .replace("PaperHeight=\"297\"", ""));
  const PreparedReport r = LayOutReport(tpl);
  ASSERT_EQ(r.pages.size(), 1u);
  for (int n = 0; n < static_cast<int>(std::size(kBars)); ++n) {
    SCOPED_TRACE(kBars[n].type);
    const auto items = ItemsOf(r, QStringLiteral("Bar%1").arg(n));
    ASSERT_EQ(items.size(), 1u);
    const QImage img = RasterOf(*items[0], 150);
    EXPECT_GT(Count(img, Dark), img.width() * img.height() / 20);
  }
  // A type this program cannot draw is named in one log line, and draws nothing.
  log_.clear();
  ReportTemplate odd;
  ASSERT_TRUE(odd.load(Page(QStringLiteral(R"(<TfrxMasterData Name="M" Height="200"><TfrxBarCodeView Name="OddBar"
      Left="0" Top="0" Width="300" Height="90" BarType="bcCodeNoSuchKind" Text="1"/></TfrxMasterData>)"))));
  const PreparedReport oddReport = LayOutReport(odd);
  EXPECT_EQ(Count(RasterOf(*ItemsOf(oddReport, QStringLiteral("OddBar"))[0], 150), Dark), 0);
  ASSERT_EQ(std::count_if(log_.begin(), log_.end(), [](const QString& l) { return l.contains("bcCodeNoSuchKind"); }),
            1);

  // The page as a picture, read back by zbarimg.
  ASSERT_TRUE(ExportBmp(r, Path("bars.bmp"), PictureOptions{200, 90, false}, nullptr));
  const QImage picture(Path("bars.bmp"));
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(Path("bars.png")));
  Keep(Path("bars.png"), "station_barcodes.png");
  const QString read = QString::fromStdString(
      Run(QStringLiteral(KQB_ZBARIMG), {"-q", "-Supca.enable", "-Scodabar.enable", Path("bars.png")}));
  const QStringList lines = read.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const BarCase& b : kBars) {
    if (!*b.zbar) continue;
    SCOPED_TRACE(b.type);
    EXPECT_TRUE(lines.contains(QString::fromUtf8(b.zbar))) << read.toStdString();
  }
}

TEST_F(StationTemplatesTest, GradientSubreportHtmlMemoAndSystemVariables) {
  const QByteArray xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="3.18" ReportOptions.Name="Mixed">
  <TfrxDialogPage Name="DialogPage1" Caption="Batch" Width="300" Height="200">
    <TfrxEditControl Name="Edit1" Left="10" Top="10" Width="100" Height="20" Text="B-17"/>
  </TfrxDialogPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" TopMargin="10" RightMargin="10"
                  BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Left="0" Top="0" Width="718" Height="80">
      <TfrxGradientView Name="Gradient1" Left="0" Top="0" Width="718" Height="60" BeginColor="16711680" EndColor="255"
                        Style="gsHorizontal"/>
      <TfrxMemoView Name="Title" Left="0" Top="0" Width="718" Height="60" Font.Color="16777215" Font.Height="-40"
                    Font.Style="1" HAlign="haCenter" VAlign="vaCenter" Text="WHITE TITLE"/>
    </TfrxReportTitle>
    <TfrxMasterData Name="MasterData1" Left="0" Top="100" Width="718" Height="40" RowCount="1">
      <TfrxSubreport Name="Subreport1" Left="20" Top="0" Width="400" Height="40" Page="Page2"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="Summary1" Left="0" Top="200" Width="718" Height="120">
      <TfrxMemoView Name="Html1" Left="0" Top="0" Width="600" Height="40" AllowHTMLTags="True" Font.Height="-24"
                    Text="&lt;b&gt;Bold&lt;/b&gt; &lt;font color=&quot;#FF0000&quot;&gt;red&lt;/font&gt; H&lt;sub&gt;2&lt;/sub&gt;O x&lt;sup&gt;2&lt;/sup&gt; &lt;i&gt;it&lt;/i&gt; &lt;u&gt;un&lt;/u&gt;"/>
      <TfrxMemoView Name="Vars" Left="0" Top="50" Width="700" Height="20"
                    Text="Page [Page] of [TotalPages] ([Page#]/[TotalPages#]) [Date] [Time]"/>
      <TfrxMemoView Name="Literal" Left="0" Top="80" Width="700" Height="20" AllowExpressions="False" Text="[Page]"/>
    </TfrxReportSummary>
  </TfrxReportPage>
  <TfrxReportPage Name="Page2" PaperWidth="210" PaperHeight="297">
    <TfrxPageHeader Name="SubHeader" Left="0" Top="0" Width="400" Height="20">
      <TfrxMemoView Name="SubHeaderMemo" Left="0" Top="0" Width="300" Height="20" Text="not printed"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="SubData" Left="0" Top="30" Width="400" Height="20" RowCount="3">
      <TfrxMemoView Name="SubRow" Left="0" Top="0" Width="300" Height="20" Text="Row [Line] of sub"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>)")
                             .toUtf8();
  ReportTemplate& tpl = Load(xml);
  const PreparedReport r = LayOutReport(tpl);
  // One page: the subreport's page is drawn in place, not on a page of its own; the dialog page prints nothing.
  ASSERT_EQ(r.pages.size(), 1u);
  const auto rows = ItemsOf(r, QStringLiteral("SubRow"));
  ASSERT_EQ(rows.size(), 3u);
  const double bandTop = 10 + 80 / kPixelsPerMm;
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(rows[static_cast<size_t>(n)]->text, QStringLiteral("Row %1 of sub").arg(n + 1));
    EXPECT_NEAR(rows[static_cast<size_t>(n)]->rectMm.top(), bandTop + n * 20 / kPixelsPerMm, 1e-6);
    EXPECT_NEAR(rows[static_cast<size_t>(n)]->rectMm.left(), 10 + 20 / kPixelsPerMm, 1e-6);
  }
  EXPECT_TRUE(ItemsOf(r, QStringLiteral("SubHeaderMemo")).empty());
  // The band holding the subreport grows to hold its three rows: the summary comes below them.
  EXPECT_NEAR(ItemsOf(r, QStringLiteral("Html1"))[0]->rectMm.top(), bandTop + 60 / kPixelsPerMm, 1e-6);
  // The outline's bands in the order they lie on the page.
  std::vector<double> tops;
  for (const PreparedBand& b : r.pages[0].bands) tops.push_back(b.topMm);
  EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));

  // The gradient runs from blue at the left to red at the right, and the white title stands on it.
  const QImage page = PageImage(r.pages[0], 96);
  const QRect title = QRectF(QPointF(10, 10) * kPixelsPerMm, QSizeF(190, 60 / kPixelsPerMm) * kPixelsPerMm).toRect();
  const QColor left = page.pixelColor(title.left() + 3, title.top() + 3);
  const QColor right = page.pixelColor(title.right() - 3, title.top() + 3);
  EXPECT_GT(left.blue(), 200);
  EXPECT_LT(left.red(), 60);
  EXPECT_GT(right.red(), 200);
  EXPECT_LT(right.blue(), 60);
  EXPECT_GT(Count(page.copy(title), White), 300);

  // The HTML memo: the text without its tags; drawn with a red word, which the same text untagged has not.
  const PreparedItem& html = *ItemsOf(r, QStringLiteral("Html1"))[0];
  EXPECT_EQ(html.text, QStringLiteral("Bold red H2O x2 it un"));
  EXPECT_FALSE(html.html.isEmpty());
  const QImage drawn = RasterOf(html, 150);
  EXPECT_GT(Count(drawn, Red), 20);
  PreparedItem plain = html;
  plain.html.clear();
  EXPECT_EQ(Count(RasterOf(plain, 150), Red), 0);
  EXPECT_GT(Count(drawn, Dark), 50);
  // The same memo without AllowHTMLTags shows its tags as text.
  tpl.findObject(QStringLiteral("Html1"))->setProperty(QStringLiteral("AllowHTMLTags"), QStringLiteral("False"));
  EXPECT_TRUE(ItemsOf(LayOutReport(tpl), QStringLiteral("Html1"))[0]->text.startsWith(QStringLiteral("<b>Bold</b>")));

  // The system variables; a memo with expressions off keeps its brackets.
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Page 1 of 1 \(1/1\) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"))
                  .match(ItemsOf(r, QStringLiteral("Vars"))[0]->text)
                  .hasMatch())
      << ItemsOf(r, QStringLiteral("Vars"))[0]->text.toStdString();
  EXPECT_EQ(ItemsOf(r, QStringLiteral("Literal"))[0]->text, QStringLiteral("[Page]"));

  // Every memo text of the template is in the PDF.
  ASSERT_TRUE(ExportPdf(r, Path("mixed.pdf"), PdfOptions{}, nullptr));
  Keep(Path("mixed.pdf"), "station_mixed.pdf");
  const std::string pdf = Run(QStringLiteral(KQB_PDFTOTEXT), {Path("mixed.pdf"), "-"});
  for (const char* t : {"WHITE TITLE", "Row 1 of sub", "Row 3 of sub", "Bold", "red", "Page 1 of 1"})
    EXPECT_NE(pdf.find(t), std::string::npos) << t << "\n" << pdf;
}

// Labels laid out on Windows for their boxes fit them here too: Arial and the other Windows faces are drawn in faces
// of the same widths (a wider face wraps "Table No.:" into a second line its box cannot show), and a memo that
// takes the width of its text (AutoWidth, saved with no width) shows it whole.
TEST_F(StationTemplatesTest, LabelsKeepTheirWindowsWidthsAndAutoWidthMemosShowTheirText) {
  ReportTemplate& tpl = Load(Page(QStringLiteral(R"(<TfrxReportTitle Name="T" Left="0" Top="0" Width="718" Height="200">
      <TfrxMemoView Name="Label" Left="0" Top="0" Width="64,25201" Height="18,89765" Font.Name="Arial"
                    Font.Height="-13" Text="Table No.:"/>
      <TfrxMemoView Name="Serif" Left="0" Top="40" Width="70" Height="18,89765" Font.Name="Times New Roman"
                    Font.Height="-13" Text="Lot number"/>
      <TfrxMemoView Name="Stamp" Left="200" Top="80" Width="0" Height="22,67718" AutoWidth="True" Font.Name="Arial"
                    Font.Height="-13" Text="Printed [Date] [Time]"/>
    </TfrxReportTitle>)")));
  const PreparedReport r = LayOutReport(tpl);
  const PreparedItem& stamp = *ItemsOf(r, QStringLiteral("Stamp"))[0];
  EXPECT_GT(stamp.rectMm.width(), 30.0);
  EXPECT_NEAR(stamp.rectMm.left(), 10 + 200 / kPixelsPerMm, 0.01);  // the page margin and its Left
  ASSERT_TRUE(ExportPdf(r, Path("widths.pdf"), PdfOptions{}, nullptr));
  Keep(Path("widths.pdf"), "station_label_widths.pdf");
  const std::string fonts = Run(QStringLiteral(KQB_PDFFONTS), {Path("widths.pdf")});
  EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("LiberationSerif"), std::string::npos) << fonts;
  // Every word on the line of its memo's box, inside it (points; the page's margin is 10 mm).
  const QString bbox = QString::fromStdString(Run(QStringLiteral(KQB_PDFTOTEXT), {"-bbox", Path("widths.pdf"), "-"}));
  const QRegularExpression word(QStringLiteral(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re"));
  struct Box {
    QString name;
    double leftPx, topPx, widthPx;
    QStringList words;
  };
  const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  const Box boxes[] = {{"Label", 0, 0, 64.25201, {"Table", "No.:"}},
                       {"Serif", 0, 40, 70, {"Lot", "number"}},
                       {"Stamp", 200, 80, stamp.rectMm.width() * kPixelsPerMm, {"Printed", date}}};
  const double ptPerPx = 72.0 / 96.0, marginPt = 10 * 72 / 25.4;
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.name.toStdString());
    for (const QString& w : b.words) {
      bool found = false;
      for (auto m = word.globalMatch(bbox); m.hasNext();) {
        const auto g = m.next();
        if (g.captured(5) != w) continue;
        found = true;
        EXPECT_GE(g.captured(1).toDouble(), marginPt + b.leftPx * ptPerPx - 1) << w.toStdString();
        EXPECT_LE(g.captured(3).toDouble(), marginPt + (b.leftPx + b.widthPx) * ptPerPx + 1) << w.toStdString();
        EXPECT_LE(g.captured(4).toDouble(), marginPt + (b.topPx + 18.9) * ptPerPx + 1) << w.toStdString();
      }
      EXPECT_TRUE(found) << w.toStdString() << "\n" << bbox.toStdString();
    }
  }
}

TEST_F(StationTemplatesTest, APageThatDrawsNothingSaysWhy) {
  log_.clear();
  ReportTemplate tpl;
  ASSERT_TRUE(tpl.load(Page(QStringLiteral(R"(<TfrxMasterData Name="M" Height="100"><TfrxGaugeView Name="Gauge1"
      Left="0" Top="0" Width="100" Height="20"/></TfrxMasterData>)"))
                           .replace("Name=\"Page1\"", "Name=\"BlankPage\"")));
  ASSERT_EQ(LayOutReport(tpl).pages.size(), 1u);
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](const QString& l) { return l.contains("BlankPage") && l.contains("blank"); }),
            1);
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const QString& l) { return l.contains("TfrxGaugeView"); }), 1);
}

// The preview at its default size shows the page readable at once, and follows the window while a fit mode holds.
TEST_F(StationTemplatesTest, PreviewOpensReadableRefitsOnResizeAndShowsEveryCommand) {
  SetPreviewLanguage(true);
  struct Case {
    const char* options;
    PreviewWindow::ZoomMode mode;
    double percent;
  };
  const Case cases[] = {
      {"", PreviewWindow::ZoomMode::WholePage, 0},
      {R"(PreviewOptions.ZoomMode="zmPageWidth")", PreviewWindow::ZoomMode::PageWidth, 0},
      {R"(PreviewOptions.ZoomMode="zmDefault" PreviewOptions.Zoom="1,5")", PreviewWindow::ZoomMode::Percent, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ReportDocument doc;
    ASSERT_TRUE(doc.loadFromData(Page(QStringLiteral(R"(<TfrxReportTitle Name="T" Height="60"><TfrxMemoView Name="M"
        Left="0" Top="0" Width="400" Height="30" Text="Readable"/></TfrxReportTitle>)"),
                                      {}, QString::fromLatin1(c.options))));
    PreviewWindow w;
    w.setSource([&doc](const std::optional<PageSetup>&) { return doc.prepare(); },
                PageSetupOf(*doc.reportTemplate().pages().front()));
    ApplyPreviewOptions(doc.reportTemplate(), w);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.isVisible(); }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.zoomMode(), c.mode);
    const QWidget* viewport = w.findChild<QScrollArea*>(QStringLiteral("pageScroll"))->viewport();
    const QSize page = w.pageView()->size(), area = viewport->size();
    switch (c.mode) {
      case PreviewWindow::ZoomMode::WholePage:
        // The whole page fills the view in one direction and fits in both; at this size it is readable.
        EXPECT_LE(page.height(), area.height());
        EXPECT_LE(page.width(), area.width());
        EXPECT_TRUE(page.height() >= area.height() - 12 || page.width() >= area.width() - 12)
            << page.width() << "x" << page.height() << " in " << area.width() << "x" << area.height();
        EXPECT_GT(w.zoomPercent(), 40);
        break;
      case PreviewWindow::ZoomMode::PageWidth: EXPECT_NEAR(page.width(), area.width() - 8, 2); break;
      case PreviewWindow::ZoomMode::Percent: EXPECT_NEAR(w.zoomPercent(), c.percent, 0.5); break;
    }
    // A larger window: a fit mode fits again, a percentage stays.
    const double before = w.zoomPercent();
    w.resize(w.width() + 300, w.height() + 200);
    QCoreApplication::processEvents();
    if (c.mode == PreviewWindow::ZoomMode::Percent) EXPECT_NEAR(w.zoomPercent(), before, 0.5);
    else EXPECT_GT(w.zoomPercent(), before + 5);
    w.hide();
  }

  // The report command's own route: the modal preview of the document, as it paints first.
  {
    ReportDocument doc;
    ASSERT_TRUE(doc.loadFromData(Page(QStringLiteral(R"(<TfrxReportTitle Name="T" Height="60"><TfrxMemoView Name="M"
        Left="0" Top="0" Width="700" Height="50" Font.Height="-32" Text="报表预览 Readable at once"/></TfrxReportTitle>)"))));
    double percent = 0;
    QSize page, area;
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget());
      if (!shown) return;
      WaitUntil([&] { return shown->isVisible(); }, 2000);
      QCoreApplication::processEvents();
      percent = shown->zoomPercent();
      page = shown->pageView()->size();
      area = shown->findChild<QScrollArea*>(QStringLiteral("pageScroll"))->viewport()->size();
      const QString picture = Path("preview.png");
      shown->grab().save(picture);
      Keep(picture, "station_preview_first_paint.png");
      shown->reject();
    });
    doc.showPreview(nullptr);
    EXPECT_GT(percent, 40);
    EXPECT_TRUE(page.height() >= area.height() - 12 || page.width() >= area.width() - 12)
        << page.width() << "x" << page.height() << " in " << area.width() << "x" << area.height();
  }

  // At the default size every command is on a tool bar row, none behind an overflow arrow, none twice; captions in
  // the program's language.
  ReportDocument doc;
  ASSERT_TRUE(doc.loadFromData(Page(QStringLiteral(R"(<TfrxReportTitle Name="T" Height="60"/>)"))));
  PreviewWindow w;
  w.setSource([&doc](const std::optional<PageSetup>&) { return doc.prepare(); }, PageSetup{});
  w.show();
  ASSERT_TRUE(WaitUntil([&] { return w.isVisible(); }, 2000));
  QCoreApplication::processEvents();
  std::set<QString> captions;
  int commands = 0;
  for (QToolBar* bar : w.findChildren<QToolBar*>()) {
    for (QToolButton* b : bar->findChildren<QToolButton*>())
      if (b->objectName() == u"qt_toolbar_ext_button") {
        EXPECT_FALSE(b->isVisible()) << bar->objectName().toStdString();
      }
    for (QAction* a : bar->actions()) {
      if (a->isSeparator()) continue;
      QWidget* shown = bar->widgetForAction(a);
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(shown->isVisible()) << a->objectName().toStdString();
      EXPECT_TRUE(bar->rect().contains(shown->geometry())) << a->objectName().toStdString();
      if (!a->text().isEmpty()) {
        ++commands;
        EXPECT_TRUE(captions.insert(a->text()).second) << a->text().toStdString();
      }
    }
  }
  EXPECT_GE(commands, 18);
  const auto* zoom = w.findChild<QComboBox*>(QStringLiteral("zoomBox"));
  for (int n = 0; n < zoom->count(); ++n) EXPECT_FALSE(captions.contains(zoom->itemText(n)));
  EXPECT_EQ(w.action(QStringLiteral("actionPrint"))->text(), QStringLiteral("打印"));
  EXPECT_EQ(w.action(QStringLiteral("actionWholePage"))->text(), QStringLiteral("整页"));
  EXPECT_EQ(w.windowTitle().left(2), QStringLiteral("预览"));
  SetPreviewLanguage(false);
  PreviewWindow english;
  EXPECT_EQ(english.action(QStringLiteral("actionPrint"))->text(), QStringLiteral("Print"));
  EXPECT_EQ(english.windowTitle(), QStringLiteral("Preview"));
}

}  // namespace
}  // namespace kqb::ui::report
