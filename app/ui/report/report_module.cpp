#include "app/ui/report/report_module.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <system_error>

#include "app/binning/result_grading.h"
#include "app/engine/language.h"
#include "app/ui/report/designer_window.h"
#include "app/ui/report/preview_window.h"
#include "platform/fileio.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Dec(double v, int decimals) { return Q(FormatDecimal(v, decimals)); }

QString Tx(const std::string& text, const char* chinese) { return text.empty() ? QString::fromUtf8(chinese) : Q(text); }

}  // namespace

ReportInputs ReportInputsFrom(const TBiaoShi& id, const LastResultSnapshot& last, const TConfigPara& cfg,
                              const QImage& ciePicture) {
  ReportInputs in;
  in.identification = id;
  in.last = last;
  in.jifentime = cfg.jifentime;
  in.ciePicture = ciePicture;
  return in;
}

bool ReportIsChinese(std::string_view language) { return language == "Chinese"; }

std::filesystem::path ReportTemplatePath(const std::filesystem::path& appPath, std::string_view language) {
  return ResolveNoCase(
      JoinWinPath(appPath, ReportIsChinese(language) ? "\\reports\\SC7100.fr3" : "\\reports\\E7100.fr3"));
}

std::vector<std::pair<QString, QString>> ReportMemoTexts(const ReportInputs& in, bool zh) {
  const TBiaoShi& id = in.identification;
  const ResultRecord& r = in.last.result;
  auto L = [zh](const char* chinese, const char* english) {
    return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
  };
  std::vector<std::pair<QString, QString>> m;
  m.emplace_back("Memo44", L("产品型号:", "Product Mode:") + Q(id.xinghao));
  m.emplace_back("Memo45", L("制造厂商:", "Manufacturer:") + Q(id.changshang));
  m.emplace_back("Memo46", L("环境温度:", "Temperature:") + Q(id.wendu) + (zh ? QString::fromUtf8("℃") : QString()));
  m.emplace_back("Memo47", L("环境湿度:", "Humidity:") + Q(id.shidu) + QStringLiteral("%"));
  m.emplace_back("Memo2", L("测试员:", "Tester:") + Q(id.renyuan));
  m.emplace_back("Memo3", L("测试时间:", "Date:") + Q(id.shijian));
  m.emplace_back("Memo1", L("测试机构:", "organization:") + Q(id.jigou));
  m.emplace_back("Memo13", Q(id.beizhu));
  m.emplace_back("zhubo1", Dec(r[rr::kDominant], 1));
  m.emplace_back("fengbo1", Dec(r[rr::kPeak], 1));
  m.emplace_back("xianse1", Dec(r[rr::kRa], 1));
  m.emplace_back("daikuan1", Dec(r[rr::kHalfWidth], 1));
  m.emplace_back("sewen1", Dec(r[rr::kCct], 0));
  m.emplace_back("xy1", Dec(r[rr::kX], 4) + QStringLiteral(",") + Dec(r[rr::kY], 4));
  m.emplace_back("tongliang1", Dec(r[rr::kFlux], 3));
  m.emplace_back("jifen", Q(FormatShortest(static_cast<double>(in.jifentime))));
  m.emplace_back("nengliang", Dec(r[rr::kSaturation] * 100, 0));
  m.emplace_back("memo6", QString::number(in.last.binNo));
  m.emplace_back("memo10", Q(in.last.binName));
  m.emplace_back("dianya1", Dec(in.last.vf, 2));
  m.emplace_back("dianliu1", Dec(in.last.current, 2));
  m.emplace_back("guangxiao", Dec(in.last.efficacy, 2));
  m.emplace_back("loudian", Dec(in.last.leakage, 2));
  m.emplace_back("sdcm", in.last.sdcmText);
  return m;
}

void FillReport(ReportDocument& doc, const ReportInputs& in, bool chinese) {
  if (ReportObject* o = doc.findObject(QStringLiteral("Picture1")); o && !in.ciePicture.isNull())
    o->setPicture(in.ciePicture.copy());
  if (ReportObject* o = doc.findObject(QStringLiteral("Memo73"))) o->setText(QString());
  if (ReportObject* o = doc.findObject(QStringLiteral("chart1")))
    o->setSeriesSource(in.last.spectrumWavelengths, in.last.spectrumPercents);
  for (const auto& [name, text] : ReportMemoTexts(in, chinese))
    if (ReportObject* o = doc.findObject(name)) o->setText(text);
  report::ReportTable flow;
  for (const std::string& c : in.flowList.captions) flow.captions << Q(c);
  for (const FlowListCsvRow& r : in.flowList.rows) {
    QStringList row{Q(r.caption)};
    for (const std::string& t : r.texts) row << Q(t);
    flow.rows.push_back(std::move(row));
  }
  doc.setTable(QString::fromUtf16(report::kFlowListDataSet), std::move(flow));
}

FlowListCsvTable FlowListTableOf(const QAbstractItemModel& list) {
  FlowListCsvTable t;
  const int columns = list.columnCount();
  for (int c = 0; c < columns; ++c) t.captions.push_back(list.headerData(c, Qt::Horizontal).toString().toStdString());
  const int rows = list.rowCount();
  t.rows.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    FlowListCsvRow row;
    row.caption = list.index(i, 0).data().toString().toStdString();
    for (int c = 1; c < columns; ++c) row.texts.push_back(list.index(i, c).data().toString().toStdString());
    t.rows.push_back(std::move(row));
  }
  return t;
}

QStringList ReportFilledObjectNames() {
  QStringList names = {QStringLiteral("Picture1"), QStringLiteral("Memo73"), QStringLiteral("chart1")};
  for (const auto& [name, text] : ReportMemoTexts(ReportInputs{}, true)) names << name;
  return names;
}

bool DesignReport(ReportDocument& doc, const QString& templatePath, const ReportInputs& in, bool chinese,
                  QWidget* parent) {
  report::DesignerWindow designer(parent);
  QString why;
  if (!designer.openFile(templatePath, &why)) {
    QMessageBox::warning(parent, QStringLiteral("Designer"), templatePath + QStringLiteral(": ") + why);
    return false;
  }
  designer.setFilledNames(ReportFilledObjectNames());
  report::DesignerWindow::Prompts prompts;
  prompts.preview = [in, chinese](const report::ReportTemplate& edited, QWidget* p) {
    ReportDocument copy;
    if (!copy.loadFromData(edited.save())) return;
    FillReport(copy, in, chinese);
    report::PreviewWindow preview(p);
    preview.setReport(copy.prepare());
    preview.exec();
  };
  designer.setPrompts(std::move(prompts));
  const QByteArray before = designer.reportTemplate().save();
  designer.exec();
  const QByteArray after = designer.reportTemplate().save();
  if (after == before) return false;
  if (!doc.loadFromData(after)) return false;
  FillReport(doc, in, chinese);
  return true;
}

std::vector<std::filesystem::path> ShippedTemplateFolders() {
  std::vector<std::filesystem::path> out{ExeDir() / "reports",
                                         ExeDir().parent_path() / "share" / "kqb7100d" / "reports"};
#ifdef KQB_SHIPPED_REPORTS
  out.emplace_back(KQB_SHIPPED_REPORTS);
#endif
  return out;
}

int InstallReportTemplates(const std::filesystem::path& from, const std::filesystem::path& appPath) {
  std::error_code ec;
  if (!std::filesystem::is_directory(from, ec)) return 0;
  const std::filesystem::path dest = ResolveNoCase(appPath / "reports");
  // The station's own folder is no source (the program placed in the station folder finds its "reports" there).
  if (std::filesystem::equivalent(from, dest, ec)) return 0;
  int copied = 0;
  for (std::filesystem::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".fr3") continue;
    const std::filesystem::path target = ResolveNoCase(dest / it->path().filename());
    if (std::filesystem::exists(target, ec)) continue;
    std::filesystem::create_directories(dest, ec);
    if (CopyFileOverwrite(it->path(), target)) ++copied;
  }
  return copied;
}

ReportModule::ReportModule(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("frmreport"));
  SetPrompts({});
}

void ReportModule::SetPrompts(Prompts p) {
  if (!p.warn)
    p.warn = [](const QString& caption, const QString& text, QWidget* parent) {
      QMessageBox::warning(parent, caption, text);
    };
  if (!p.error)
    p.error = [](const QString& text, QWidget* parent) {
      QMessageBox::critical(parent, QCoreApplication::applicationName(), text);
    };
  if (!p.saveFile)
    p.saveFile = [](const QString& filter, const QString& suffix, QWidget* parent) {
      QFileDialog dialog(parent);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setNameFilter(filter);
      dialog.setDefaultSuffix(suffix);  // the dialog asks before it replaces a file
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
      return dialog.selectedFiles().front();
    };
  if (!p.preview) p.preview = [](ReportDocument& report, QWidget* parent) { report.showPreview(parent); };
  prompts_ = std::move(p);
}

std::filesystem::path ReportModule::AppDir() const { return appPath_.empty() ? AppPath() : appPath_; }

bool ReportModule::N13Click(const ReportInputs& in, std::string_view language, QWidget* parent) {
  const QString tip = Tx(LanguageSet.TextTip, "提示");
  std::filesystem::path path = ReportTemplatePath(AppDir(), language);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // First run, or a template deleted: the shipped ones are copied into place from where the program has them.
    for (const std::filesystem::path& from : shipped_)
      if (InstallReportTemplates(from, AppDir()) > 0) break;
    path = ReportTemplatePath(AppDir(), language);
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    prompts_.warn(tip, Tx(LanguageSet.TextReportTemplateMissing, "报表模板文件不存在"), parent);
    return false;
  }
  QString why;
  if (!report_.loadFromFile(QString::fromStdString(path.string()), &why)) {
    prompts_.warn(tip,
                  report::ReportTemplate::InvalidMessage(ReportIsChinese(language)) + QStringLiteral("\n") +
                      QString::fromStdString(path.filename().string()) + QStringLiteral(": ") + why,
                  parent);
    return false;
  }
  FillReport(report_, in, ReportIsChinese(language));
  report::SetPreviewLanguage(ReportIsChinese(language));
  // The preview's editing command opens the designer on this template file.
  report::SetReportDesigner([file = QString::fromStdString(path.string()), in, chinese = ReportIsChinese(language)](
                                ReportDocument& doc, QWidget* p) { return DesignReport(doc, file, in, chinese, p); });
  prompts_.preview(report_, parent);  // modal: the designer is this report's only while it is shown
  report::SetReportDesigner(nullptr);
  return true;
}

bool ReportModule::ExportFlowList(const QAbstractItemModel& list, bool jobRunning, QWidget* parent) {
  if (jobRunning) return false;
  const QString chosen = prompts_.saveFile(QStringLiteral("Excel(*.csv)"), QStringLiteral("csv"), parent);
  if (chosen.isEmpty()) return false;
  QString file = chosen;
  FlowListCsv::Status st = FlowListCsv::Status::BadName;
  std::string reason;
  if (FlowListCsv::usablePath(chosen.toStdString())) {
    if (QFileInfo(file).suffix().isEmpty() && !file.endsWith(QLatin1Char('.'))) file += QStringLiteral(".csv");
    st = FlowListCsv::write(std::filesystem::path(file.toStdString()), FlowListTableOf(list), &reason);
  }
  if (st == FlowListCsv::Status::BadName) {
    prompts_.error(QStringLiteral("\"%1\": ").arg(chosen) +
                       (ReportIsChinese(ConfigPara.Language) ? QString::fromUtf8("不是可写入的文件名")
                                                             : QStringLiteral("not a file name that can be written")),
                   parent);
    return false;
  }
  if (st == FlowListCsv::Status::WriteFailed) {
    prompts_.error((ReportIsChinese(ConfigPara.Language) ? QString::fromUtf8("无法写入文件 ")
                                                         : QStringLiteral("Cannot write the file ")) +
                       chosen + QStringLiteral(": ") + QString::fromStdString(reason),
                   parent);
    return false;
  }
  prompts_.warn(Tx(LanguageSet.TextTip, "提示"), Tx(LanguageSet.TextExportSuccess, "导出成功！"), parent);
  return true;
}

}  // namespace kqb::ui
