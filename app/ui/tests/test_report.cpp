// The report of the last measured LED (template choice, the named memos, chart, picture, PDF export), the
// flow-list CSV commands, the identification dialog and the about box; all offscreen.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QPointer>

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/engine/identification.h"
#include "app/ui/main/flow_list_model.h"
#include "app/ui/report/about_box.h"
#include "app/ui/report/export_filters.h"
#include "app/ui/report/identification_dialog.h"
#include "app/ui/report/report_module.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/fileio.h"

namespace kqb::ui {
namespace {

namespace fs = std::filesystem;

// The templates shipped with the program, from this source tree.
// The templates as the build lays them beside the program (KQB_TEST_BIN: the folder of the built programs).
fs::path ShippedTemplates() {
  const char* bin = std::getenv("KQB_TEST_BIN");
  return fs::path(bin ? bin : ".") / "reports";
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_report_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    report_.SetAppPath(dir_);
    ReportModule::Prompts p;
    p.warn = [this](const QString& c, const QString& t, QWidget*) { warnings_.push_back(c + "|" + t); };
    p.error = [this](const QString& t, QWidget*) { errors_.push_back(t); };
    p.saveFile = [this](const QString& filter, const QString& suffix, QWidget*) {
      ++dialogs_;
      filter_ = filter + "|" + suffix;
      return chosen_;
    };
    p.preview = [this](ReportDocument& doc, QWidget*) {
      ++previews_;
      shown_.clear();
      for (const auto& [name, text] : ReportMemoTexts(ReportInputs{}, true)) {
        (void)text;
        if (ReportObject* o = doc.findObject(name)) shown_[name] = o->text();
      }
    };
    report_.SetPrompts(p);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void InstallShipped() { ASSERT_EQ(InstallReportTemplates(ShippedTemplates(), dir_), 2); }

  static ReportInputs Known() {
    ReportInputs in;
    in.identification.xinghao = "KQ-5050";
    in.identification.changshang = "某某光电";
    in.identification.wendu = "25";
    in.identification.shidu = "60";
    in.identification.renyuan = "张三";
    in.identification.shijian = "2024-05-01";
    in.identification.jigou = "质检部";
    in.identification.beizhu = "两行\n备注";
    LastResultSnapshot& l = in.last;
    l.valid = true;
    l.result[rr::kDominant] = 452.25;
    l.result[rr::kPeak] = 449.96;
    l.result[rr::kRa] = 80.56;
    l.result[rr::kHalfWidth] = 20.04;
    l.result[rr::kCct] = 5000.4;
    l.result[rr::kX] = 0.31274;
    l.result[rr::kY] = 0.32906;
    l.result[rr::kFlux] = 120.0625;
    l.result[rr::kSaturation] = 0.873;
    l.vf = 3.1f;
    l.current = 350.f;
    l.leakage = 0.125f;
    l.efficacy = 110.6;
    l.binNo = 12;
    l.binName = "A1白光";
    l.sdcmText = "2.51";
    l.spectrumWavelengths = "400;500;600;";
    l.spectrumPercents = "10;100;x;";
    in.jifentime = 100;
    in.ciePicture = QImage(328, 382, QImage::Format_RGB32);
    in.ciePicture.fill(Qt::blue);
    return in;
  }

  fs::path dir_;
  ReportModule report_;
  std::vector<QString> warnings_, errors_;
  int dialogs_ = 0, previews_ = 0;
  QString chosen_, filter_;
  std::map<QString, QString> shown_;
};

TEST_F(ReportTest, MemoTextsOfTheLastResultInBothLanguagesAndAnyLocale) {
  const std::map<QString, std::pair<QString, QString>> expected = {
      {"Memo44", {"产品型号:KQ-5050", "Product Mode:KQ-5050"}},
      {"Memo45", {"制造厂商:某某光电", "Manufacturer:某某光电"}},
      {"Memo46", {"环境温度:25℃", "Temperature:25"}},
      {"Memo47", {"环境湿度:60%", "Humidity:60%"}},
      {"Memo2", {"测试员:张三", "Tester:张三"}},
      {"Memo3", {"测试时间:2024-05-01", "Date:2024-05-01"}},
      {"Memo1", {"测试机构:质检部", "organization:质检部"}},
      {"Memo13", {"两行\n备注", "两行\n备注"}},
      {"zhubo1", {"452.3", "452.3"}},  // halves away from zero, as the flow list
      {"fengbo1", {"450.0", "450.0"}},
      {"xianse1", {"80.6", "80.6"}},
      {"daikuan1", {"20.0", "20.0"}},
      {"sewen1", {"5000", "5000"}},
      {"xy1", {"0.3127,0.3291", "0.3127,0.3291"}},
      {"tongliang1", {"120.063", "120.063"}},
      {"jifen", {"100", "100"}},
      {"nengliang", {"87", "87"}},
      {"memo6", {"12", "12"}},
      {"memo10", {"A1白光", "A1白光"}},
      {"dianya1", {"3.10", "3.10"}},
      {"dianliu1", {"350.00", "350.00"}},
      {"guangxiao", {"110.60", "110.60"}},
      {"loudian", {"0.13", "0.13"}},
      {"sdcm", {"2.51", "2.51"}},
  };
  const QLocale savedLocale;
  for (const char* loc : {"C", "de_DE.UTF-8"}) {
    std::setlocale(LC_ALL, loc);
    QLocale::setDefault(QLocale(std::string(loc) == "C" ? QLocale::C : QLocale::German));
    for (bool zh : {true, false}) {
      const auto texts = ReportMemoTexts(Known(), zh);
      ASSERT_EQ(texts.size(), expected.size());
      for (const auto& [name, text] : texts) {
        ASSERT_TRUE(expected.count(name)) << name.toStdString();
        const QString& want = zh ? expected.at(name).first : expected.at(name).second;
        EXPECT_EQ(text, want) << name.toStdString() << " " << loc << (zh ? " zh" : " en");
      }
    }
  }
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(savedLocale);

  // Before any measurement: zeros, bin 0 and an empty bin name.
  std::map<QString, QString> none;
  for (const auto& [name, text] : ReportMemoTexts(ReportInputs{}, true)) none[name] = text;
  EXPECT_EQ(none["sewen1"], "0");
  EXPECT_EQ(none["xy1"], "0.0000,0.0000");
  EXPECT_EQ(none["memo6"], "0");
  EXPECT_EQ(none["memo10"], "");
  EXPECT_EQ(none["Memo44"], "产品型号:");
}

TEST_F(ReportTest, TemplateByLanguageAndMissingTemplate) {
  EXPECT_EQ(ReportTemplatePath(dir_, "English").filename(), "E7100.fr3");
  EXPECT_EQ(ReportTemplatePath(dir_, "Chinese").filename(), "SC7100.fr3");
  // Anything but "Chinese" takes the English report, "chinese" and an empty text included.
  EXPECT_EQ(ReportTemplatePath(dir_, "chinese").filename(), "E7100.fr3");
  EXPECT_EQ(ReportTemplatePath(dir_, "").filename(), "E7100.fr3");

  report_.SetShippedTemplateFolders({});  // nowhere to copy one from
  EXPECT_FALSE(report_.N13Click(Known(), "Chinese"));
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], "提示|报表模板文件不存在");
  EXPECT_EQ(previews_, 0);

  // A template that is not well-formed, or well-formed but no report, is refused with the message of its own and
  // never shown half loaded.
  fs::create_directories(dir_ / "reports");
  const std::pair<const char*, const char*> bad[] = {
      {"cut short", "<TfrxReport><TfrxReportPage><TfrxMemoView Name=\"Memo44\">"},
      {"another document", "<report><page><memo name=\"Memo44\"/></page></report>"},
      {"a report without pages", "<TfrxReport Version=\"3.18\"><TfrxDataPage Name=\"Data\"/></TfrxReport>"},
      {"not XML", "\x89PNG\r\n"}};
  for (const auto& [what, bytes] : bad) {
    SCOPED_TRACE(what);
    std::ofstream(dir_ / "reports" / "SC7100.fr3", std::ios::trunc) << bytes;
    warnings_.clear();
    EXPECT_FALSE(report_.N13Click(Known(), "Chinese"));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0].left(warnings_[0].indexOf('\n')), "提示|报表模板文件无效");
    EXPECT_TRUE(warnings_[0].contains("SC7100.fr3")) << warnings_[0].toStdString();
    EXPECT_EQ(previews_, 0);
    EXPECT_EQ(report_.frxReport1().pageCount(), 0);
  }
  std::ofstream(dir_ / "reports" / "E7100.fr3") << "<TfrxReport";
  warnings_.clear();
  EXPECT_FALSE(report_.N13Click(Known(), "English"));
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_TRUE(warnings_[0].contains("Invalid report template file")) << warnings_[0].toStdString();
}

TEST_F(ReportTest, DeletedTemplateIsCopiedBackFromWhereTheProgramHasItsOwn) {
  // The station folder is the program's folder too: its own "reports" is no source, the build's folder is.
  fs::create_directories(dir_ / "reports");
  EXPECT_EQ(InstallReportTemplates(dir_ / "reports", dir_), 0);
  report_.SetShippedTemplateFolders({dir_ / "reports", ShippedTemplates()});
  EXPECT_TRUE(report_.N13Click(Known(), "Chinese"));
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(previews_, 1);
  EXPECT_TRUE(fs::exists(dir_ / "reports" / "SC7100.fr3"));
  EXPECT_TRUE(fs::exists(dir_ / "reports" / "E7100.fr3"));
  // Deleted again: copied again; the other one, still there, is left as it is.
  fs::remove(dir_ / "reports" / "SC7100.fr3");
  std::ofstream(dir_ / "reports" / "E7100.fr3", std::ios::trunc) << "edited";
  EXPECT_TRUE(report_.N13Click(Known(), "Chinese"));
  EXPECT_EQ(previews_, 2);
  EXPECT_EQ(ReadFileBytes((dir_ / "reports" / "E7100.fr3").string()).value_or(""), "edited");
  // The default list ends with the build's own folder, which holds both shipped templates.
  const std::vector<fs::path> defaults = ShippedTemplateFolders();
  ASSERT_FALSE(defaults.empty());
  EXPECT_TRUE(fs::exists(defaults.back() / "SC7100.fr3")) << defaults.back();
}

TEST_F(ReportTest, ShippedTemplatesFilledChartPictureAndPdf) {
  InstallShipped();
  EXPECT_EQ(InstallReportTemplates(ShippedTemplates(), dir_), 0);  // an installed template is never replaced
  for (const char* lang : {"Chinese", "English"}) {
    ASSERT_TRUE(report_.N13Click(Known(), lang)) << lang;
    const bool zh = std::string(lang) == "Chinese";
    EXPECT_EQ(shown_["Memo44"], zh ? "产品型号:KQ-5050" : "Product Mode:KQ-5050");
    EXPECT_EQ(shown_["memo10"], "A1白光");
    EXPECT_EQ(shown_.size(), ReportMemoTexts(Known(), zh).size()) << "every named memo is in the template";
    ReportDocument& doc = report_.frxReport1();
    ASSERT_NE(doc.findObject("MEMO73"), nullptr);  // names match without regard to case
    EXPECT_EQ(doc.findObject("Memo73")->text(), "");
    ReportObject* chart = doc.findObject("chart1");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->seriesX(), (QVector<double>{400, 500, 600}));
    ASSERT_EQ(chart->seriesY().size(), 3);
    EXPECT_TRUE(std::isnan(chart->seriesY()[2]));
    ReportObject* pic = doc.findObject("Picture1");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->picture().size(), QSize(328, 382));

    // Drawn: the blue CIE picture and the red spectrum line are on the page.
    const report::PreparedReport prepared = doc.prepare();
    ASSERT_EQ(prepared.pages.size(), 1u);
    const QImage page = report::PageImage(prepared.pages[0], 60);
    bool blue = false, red = false;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        const QColor c = page.pixelColor(x, y);
        blue = blue || c == QColor(Qt::blue);
        red = red || (c.red() > 150 && c.green() < 80 && c.blue() < 80);
      }
    EXPECT_TRUE(blue);
    EXPECT_TRUE(red);

    const QString pdf = QString::fromStdString((dir_ / (std::string(lang) + ".pdf")).string());
    QString why;
    ASSERT_TRUE(report::ExportPdf(prepared, pdf, report::PdfOptions{}, &why)) << why.toStdString();
    const std::string bytes = ReadFileBytes(pdf.toStdString()).value_or("");
    EXPECT_GT(bytes.size(), 2000u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    // The test report as the station prints it, left for a look when KQB_TEST_ARTIFACTS names a folder.
    if (const char* keep = std::getenv("KQB_TEST_ARTIFACTS"); keep && *keep) {
      std::error_code ec;
      fs::create_directories(keep, ec);
      fs::copy_file(pdf.toStdString(), fs::path(keep) / ("test_report_" + std::string(lang) + ".pdf"),
                    fs::copy_options::overwrite_existing, ec);
    }
  }
  EXPECT_EQ(previews_, 2);
  EXPECT_TRUE(warnings_.empty());
  // A PDF that cannot be written leaves nothing behind.
  QString why;
  EXPECT_FALSE(report::ExportPdf(report_.frxReport1().prepare(),
                                 QString::fromStdString((dir_ / "no" / "x.pdf").string()), report::PdfOptions{}, &why));
  EXPECT_FALSE(why.isEmpty());
}

// The shipped template's lines as the text exports read them: each label beside its value, the note on one line.
TEST_F(ReportTest, ShippedTemplateTextLines) {
  InstallShipped();
  ASSERT_TRUE(report_.N13Click(Known(), "Chinese"));
  const report::PreparedReport doc = report_.frxReport1().prepare();
  ASSERT_EQ(doc.pages.size(), 1u);
  const fs::path csv = dir_ / "report.csv", txt = dir_ / "report.txt";
  QString why;
  ASSERT_TRUE(report::ExportCsv(doc, QString::fromStdString(csv.string()), &why)) << why.toStdString();
  ASSERT_TRUE(report::ExportText(doc, QString::fromStdString(txt.string()), &why)) << why.toStdString();
  const std::string csvText = GbkToUtf8(ReadFileBytes(csv).value_or(""));
  const std::string txtText = GbkToUtf8(ReadFileBytes(txt).value_or(""));
  EXPECT_NE(csvText.find("\r\n分级号:;12;分级名称:;A1白光\r\n"), std::string::npos) << csvText;
  EXPECT_NE(txtText.find("\r\n产品型号:KQ-5050 测试机构:质检部\r\n"), std::string::npos) << txtText;
  EXPECT_NE(txtText.find("两行 备注"), std::string::npos);  // the note's line break stays inside its line
}

TEST_F(ReportTest, TemplateWithoutChartAndPictureStillFillsTheMemos) {
  fs::create_directories(dir_ / "reports");
  std::ofstream(dir_ / "reports" / "E7100.fr3")
      << "<TfrxReport><TfrxReportPage PaperWidth=\"148\" PaperHeight=\"105\"><TfrxMasterData Name=\"M\" Height=\"120\">"
         "<TfrxMemoView Name=\"memo44\" Left=\"5\" Top=\"5\" Width=\"300\" Height=\"20\"/>"
         "<TfrxMemoView Name=\"sdcm\" Left=\"5\" Top=\"30\" Width=\"300\" Height=\"20\" Text=\"?\"/>"
         "<TfrxMemoView Left=\"5\" Top=\"60\" Width=\"200\" Height=\"20\" Text=\"fixed\"/>"
         "</TfrxMasterData></TfrxReportPage></TfrxReport>";
  ASSERT_TRUE(report_.N13Click(Known(), "English"));
  EXPECT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_["Memo44"], "Product Mode:KQ-5050");
  EXPECT_EQ(shown_["sdcm"], "2.51");
  EXPECT_TRUE(report::ExportPdf(report_.frxReport1().prepare(), QString::fromStdString((dir_ / "small.pdf").string()),
                                report::PdfOptions{}, nullptr));
}

TEST_F(ReportTest, CrossTableShowsTheFlowListAsTheReportCommandHandsItOver) {
  fs::create_directories(dir_ / "reports");
  std::ofstream(dir_ / "reports" / "E7100.fr3")
      << "<TfrxReport><TfrxReportPage><TfrxMasterData Name=\"M\" Height=\"200\">"
         "<TfrxCrossView Name=\"Bins\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"100\" CornerText=\"BIN\" "
         "DataSetName=\"FlowList\" RowField=\"BIN name\" ColumnField=\"BIN NO.\" CellFunction=\"Count\"/>"
         "</TfrxMasterData></TfrxReportPage></TfrxReport>";
  FlowListModel list;
  list.SetCaptions({"  NO", "Tc(k)", "BIN NO.", "BIN name"});
  for (const auto& row : {QStringList{"1_1", "5010", "1", "A1"}, QStringList{"1_2", "4990", "2", "B2"},
                          QStringList{"1_3", "5000", "1", "A1"}})
    list.InsertTop(row[0], row.mid(1));
  ReportInputs in = Known();
  in.flowList = FlowListTableOf(list);
  ASSERT_TRUE(report_.N13Click(in, "English"));
  QStringList texts;
  for (const report::PreparedPage& p : report_.frxReport1().prepare().pages)
    for (const report::PreparedItem& it : p.items)
      if (it.objectName == u"Bins") texts << it.text;
  EXPECT_EQ(texts,
            (QStringList{"BIN", "1", "2", "Total", "A1", "2", "", "2", "B2", "", "1", "1", "Total", "2", "1", "3"}));
}

TEST_F(ReportTest, FlowListExport) {
  FlowListModel list;
  list.SetCaptions({"  NO", "Tc(k)", "△Tc(k)", "BIN name"});
  list.InsertTop("1_1", {"4990", "-10"});
  list.AppendTexts(list.InsertTop("1_2", {"5000"}), {"0", "A1白光"});
  list.AppendTexts(1, {"B2"});  // the older row, by its handle

  // While a job runs: no dialog, no file, no box.
  EXPECT_FALSE(report_.ExportFlowList(list, true));
  EXPECT_EQ(dialogs_, 0);
  // Cancelled.
  EXPECT_FALSE(report_.ExportFlowList(list, false));
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(filter_, "Excel(*.csv)|csv");
  EXPECT_TRUE(warnings_.empty());

  chosen_ = QString::fromStdString((dir_ / "main").string());  // the default extension is added
  ASSERT_TRUE(report_.ExportFlowList(list, false));
  EXPECT_EQ(ReadFileBytes(dir_ / "main.csv").value_or(""),
            Utf8ToGbk("  NO,Tc(k),△Tc(k),BIN name,\r\n1_2,5000,0,A1白光,\r\n1_1,4990,-10,B2,\r\n"));
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], "提示|导出成功！");

  // A failed write: the reason in the error box, no success message.
  chosen_ = QString::fromStdString((dir_ / "missing" / "x.csv").string());
  EXPECT_FALSE(report_.ExportFlowList(list, false));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].contains("x.csv"));
  EXPECT_EQ(warnings_.size(), 1u);
  // A folder is no file name.
  chosen_ = QString::fromStdString(dir_.string());
  EXPECT_FALSE(report_.ExportFlowList(list, false));
  EXPECT_EQ(errors_.size(), 2u);
}

// A text the file's code page cannot hold is refused, naming its box, before anything is stored; a byte of the file
// that the dialog did not change is kept as it is.
TEST_F(ReportTest, IdentificationRefusesTextOutsideTheCodePageAndKeepsUntouchedBytes) {
  const fs::path ini = dir_ / "KQB7100.ini";
  const std::string bytes =
      "[Testsign]\r\nxinghao=A\xff"
      "B\r\njigou=" +
      Utf8ToGbk("所") + "\r\n";
  std::ofstream(ini, std::ios::binary) << bytes;
  TBiaoShi record;
  LoadIdentification(ini, record);
  IdentificationDialog dlg;
  dlg.Bind(&record, ini);
  QString warned;
  dlg.SetWarn([&](const QString&, const QString& t) { warned = t; });
  QTimer::singleShot(0, &dlg, [&] {
    dlg.Box(4)->setText(QString::fromUtf8("Mod😀한글ü"));
    dlg.findChild<QPushButton*>("Button1")->click();
    EXPECT_TRUE(dlg.isVisible()) << "refused: the dialog stays open";
    dlg.Box(4)->setText(QString::fromUtf8("王工"));
    dlg.findChild<QPushButton*>("Button1")->click();
  });
  dlg.exec();
  EXPECT_TRUE(warned.contains(QString::fromUtf8("测 试 员"))) << warned.toStdString();
  EXPECT_TRUE(warned.contains(QString::fromUtf8("😀"))) << warned.toStdString();
  const std::string after = ReadFileBytes(ini).value_or("");
  EXPECT_NE(after.find("xinghao=A\xff"
                       "B\r\n"),
            std::string::npos)
      << "the untouched model keeps its byte";
  EXPECT_NE(after.find(Utf8ToGbk("renyuan=王工")), std::string::npos);
}

TEST_F(ReportTest, IdentificationDialogStoresOnOkOnlyAndShowsAgain) {
  const fs::path ini = dir_ / "KQB7100.ini";
  std::ofstream(ini, std::ios::binary) << Utf8ToGbk("[Other]\r\nLanguage=Chinese\r\n");
  TBiaoShi record;
  record.xinghao = "旧型号";
  IdentificationDialog dlg;
  dlg.Bind(&record, ini);
  EXPECT_EQ(dlg.size(), QSize(468, 435));
  EXPECT_EQ(dlg.windowTitle(), "产品标识");

  for (int round = 0; round < 2; ++round) {
    // Close stores nothing.
    QTimer::singleShot(0, &dlg, [&] {
      EXPECT_EQ(dlg.Box(0)->text(), round == 0 ? "旧型号" : "KQ-5050");
      dlg.Box(0)->setText("不保存");
      dlg.findChild<QPushButton*>("Button2")->click();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(record.xinghao, round == 0 ? "旧型号" : "KQ-5050");
    // OK stores the boxes and the note.
    QTimer::singleShot(0, &dlg, [&] {
      EXPECT_EQ(dlg.Box(0)->text(), round == 0 ? "旧型号" : "KQ-5050") << "filled again on show";
      EXPECT_EQ(dlg.findChild<QLabel*>("Label10")->text(), "℃");
      dlg.Box(0)->setText("KQ-5050");
      dlg.Box(2)->setText("25");
      dlg.NoteBox()->setPlainText("第一行\n第二行");
      dlg.findChild<QPushButton*>("Button1")->click();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
  }
  EXPECT_EQ(record.xinghao, "KQ-5050");
  EXPECT_EQ(record.beizhu, "第一行\n第二行");
  TBiaoShi restart;  // what the next start reads
  LoadIdentification(ini, restart);
  EXPECT_EQ(restart.xinghao, "KQ-5050");
  EXPECT_EQ(restart.wendu, "25");
  EXPECT_EQ(restart.beizhu, "第一行\n第二行");
  EXPECT_NE(GbkToUtf8(ReadFileBytes(ini).value_or("")).find("Language=Chinese"), std::string::npos);

  // A file that cannot be written: a warning, the dialog stays open.
  fs::remove(ini);
  fs::create_directories(ini);
  QString warned;
  dlg.SetWarn([&](const QString&, const QString& t) { warned = t; });
  QTimer::singleShot(0, &dlg, [&] {
    dlg.Box(0)->setText("KQ-3030");
    dlg.findChild<QPushButton*>("Button1")->click();
    EXPECT_TRUE(dlg.isVisible());
    dlg.reject();
  });
  dlg.exec();
  EXPECT_FALSE(warned.isEmpty());

  TLanguageSet en;
  ChooseLanguageTexts(en, "English");
  dlg.Retranslate(en);
  EXPECT_EQ(dlg.findChild<QLabel*>("Label2")->text(), "Product Mode：");
  TLanguageSet zh;
  ChooseLanguageTexts(zh, "Chinese");
  dlg.Retranslate(zh);
  EXPECT_EQ(dlg.windowTitle(), "产品标识");
  EXPECT_EQ(dlg.findChild<QPushButton*>("Button1")->text(), "确定(&O)");
}

TEST_F(ReportTest, AboutBoxIsNewEachTime) {
  QString first, title;
  QSize size;
  // Made on demand and gone when the command returns: the first call's box no longer exists during the second
  // (an address compare would not do: the second box may well be built in the first one's freed memory).
  QPointer<QDialog> previous;
  int calls = 0;
  for (int i = 0; i < 2; ++i) {
    AboutBox::actaboutExecute(nullptr, [&](QDialog& d) {
      ++calls;
      EXPECT_TRUE(previous.isNull());
      previous = &d;
      title = d.windowTitle();
      size = d.size();
      first = static_cast<AboutBox&>(d).Line(0)->text();
      return 0;
    });
  }
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(previous.isNull());
  EXPECT_EQ(title, "关于");
  EXPECT_EQ(size, QSize(488, 395));
  EXPECT_EQ(first, "KQB7300");
}

}  // namespace
}  // namespace kqb::ui
