#include "app/ui/report/export_filters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <future>

#include "app/ui/report/filters/export_common.h"
#include "app/ui/report/preview_window.h"

namespace kqb::ui::report {

using namespace detail;

namespace {

// The menu entries and option forms speak the preview's language.
QString L(const char* chinese, const char* english) {
  return PreviewLanguageIsChinese() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

}  // namespace

std::vector<ExportFilterInfo> ExportFilters() {
  auto file = [](const char* id, const QString& caption, const char* name, const char* suffix) {
    return ExportFilterInfo{QString::fromLatin1(id), caption,
                            QStringLiteral("%1(*.%2)").arg(QString::fromUtf8(name), QString::fromLatin1(suffix)),
                            QString::fromLatin1(suffix)};
  };
  return {
      file("pdf", L("PDF 文件", "PDF file"), "PDF", "pdf"),
      file("html", L("HTML 网页", "HTML page"), "HTML", "html"),
      file("rtf", L("RTF 文档", "RTF document"), "RTF", "rtf"),
      file("xls", L("Excel 表格", "Excel workbook"), "Excel", "xls"),
      file("xml", L("XML 表格 (Excel 2003)", "XML spreadsheet (Excel 2003)"), "XML", "xml"),
      file("bmp", L("BMP 图片", "BMP picture"), "BMP", "bmp"),
      file("jpeg", L("JPEG 图片", "JPEG picture"), "JPEG", "jpg"),
      file("tiff", L("TIFF 图片", "TIFF picture"), "TIFF", "tif"),
      file("gif", L("GIF 图片", "GIF picture"), "GIF", "gif"),
      file("csv", L("CSV 文件 (;)", "CSV file (;)"), "CSV", "csv"),
      file("txt", L("文本文件", "Text file"), "Text", "txt"),
      ExportFilterInfo{QStringLiteral("mail"), L("电子邮件…", "E-mail…"), QString(), QString()},
      file("prn", L("针式打印机", "Dot-matrix printer"), PreviewLanguageIsChinese() ? "针式打印机文件" : "Printer file",
           "prn"),
  };
}

bool detail::ExportWithDefaults(const PreparedReport& report, const QString& id, const QString& path, QString* error) {
  if (id == u"pdf") return ExportPdf(report, path, {}, error);
  if (id == u"html") {
    HtmlOptions o;
    o.embedPictures = true;
    return ExportHtml(report, path, o, error);
  }
  if (id == u"rtf") return ExportRtf(report, path, {}, error);
  if (id == u"xls") return ExportXls(report, path, {}, error);
  if (id == u"xml") return ExportXmlSpreadsheet(report, path, {}, error);
  if (id == u"bmp") return ExportBmp(report, path, {}, error);
  if (id == u"jpeg") return ExportJpeg(report, path, {}, error);
  if (id == u"tiff") return ExportTiff(report, path, {}, error);
  if (id == u"gif") return ExportGif(report, path, {}, error);
  if (id == u"csv") return ExportCsv(report, path, error);
  if (id == u"txt") return ExportText(report, path, error);
  if (id == u"prn") return ExportDotMatrixFile(report, path, {}, error);
  SetError(error, QStringLiteral("没有名为“%1”的导出格式").arg(id));
  return false;
}

namespace {

// A small form of options with OK and Cancel.
class OptionsDialog : public QDialog {
 public:
  OptionsDialog(QWidget* parent, const QString& caption) : QDialog(parent), form_(new QFormLayout) {
    setWindowTitle(caption);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(form_);
    outer->addWidget(buttons);
  }
  QSpinBox* Spin(const QString& label, int value, int lo, int hi) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setValue(value);
    form_->addRow(label, s);
    return s;
  }
  QCheckBox* Check(const QString& label, bool value) {
    auto* c = new QCheckBox(label);
    c->setChecked(value);
    form_->addRow(QString(), c);
    return c;
  }
  QLineEdit* Line(const QString& label, const QString& value) {
    auto* e = new QLineEdit(value);
    form_->addRow(label, e);
    return e;
  }
  QComboBox* Combo(const QString& label, const QStringList& items) {
    auto* c = new QComboBox;
    c->addItems(items);
    form_->addRow(label, c);
    return c;
  }
  QFormLayout* form() { return form_; }

 private:
  QFormLayout* form_;
};

QString AskFile(QWidget* parent, const ExportFilterInfo& f, const QString& reportName) {
  const QString base = reportName.isEmpty() ? QStringLiteral("report") : reportName;
  QString path = QFileDialog::getSaveFileName(parent, f.caption, base + QLatin1Char('.') + f.suffix, f.fileFilter);
  if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + f.suffix;
  return path;
}

bool Cancelled(QString* error) {
  if (error) error->clear();
  return false;
}

bool RunMail(QWidget* parent, const PreparedReport& report, QString* error) {
  MailSettings s = LoadMailSettings(MailSettingsFile());
  OptionsDialog d(parent, L("以电子邮件发送报表", "Send the report by e-mail"));
  QLineEdit* server = d.Line(L("邮件服务器：", "Mail server:"), s.server);
  QSpinBox* port = d.Spin(L("端口：", "Port:"), s.port, 1, 65535);
  QComboBox* security =
      d.Combo(L("加密：", "Encryption:"), {L("不加密", "None"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
  security->setCurrentIndex(static_cast<int>(s.security));
  QLineEdit* user = d.Line(L("用户名：", "User name:"), s.user);
  QLineEdit* password = d.Line(L("密码：", "Password:"), QString());
  password->setEchoMode(QLineEdit::Password);
  password->setPlaceholderText(L("每次发送时输入，不会保存", "asked at every send, never stored"));
  QLineEdit* sender = d.Line(L("发件人：", "From:"), s.sender);
  QLineEdit* recipient = d.Line(L("收件人：", "To:"), s.recipient);
  recipient->setPlaceholderText(L("多个地址以 ; 分隔", "several addresses parted by ;"));
  QLineEdit* subject = d.Line(L("主题：", "Subject:"), s.subject.isEmpty() ? report.name : s.subject);
  auto* text = new QPlainTextEdit(s.text);
  d.form()->addRow(L("正文：", "Text:"), text);
  auto* format = new QComboBox;
  for (const ExportFilterInfo& f : ExportFilters())
    if (!f.fileFilter.isEmpty() && f.id != u"prn") format->addItem(f.caption, f.id);
  format->setCurrentIndex(std::max(0, format->findData(s.format)));
  d.form()->addRow(L("附件格式：", "Attachment format:"), format);
  if (d.exec() != QDialog::Accepted) return Cancelled(error);
  s.server = server->text().trimmed();
  s.port = port->value();
  s.security = static_cast<MailSettings::Security>(security->currentIndex());
  s.user = user->text().trimmed();
  s.sender = sender->text().trimmed();
  s.recipient = recipient->text().trimmed();
  s.subject = subject->text();
  s.text = text->toPlainText();
  s.format = format->currentData().toString();
  SaveMailSettings(MailSettingsFile(), s);  // what was typed is kept even when the send fails
  const QByteArray message = BuildReportMail(report, s, error);
  if (message.isEmpty()) return false;
  // The delivery may take a while: it runs beside the user-interface thread, which shows that it is busy.
  QProgressDialog progress(L("正在发送邮件…", "Sending the mail…"), QString(), 0, 0, parent);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  const QString pass = password->text();
  std::future<std::pair<bool, QString>> sent = std::async(std::launch::async, [s, pass, message] {
    QString why;
    const bool ok = SendMailMessage(s, pass, message, &why);
    return std::make_pair(ok, why);
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready) loop.quit();
  });
  poll.start(50);
  loop.exec();
  const auto [ok, why] = sent.get();
  if (!ok) {
    SetError(error, why);
    return false;
  }
  QMessageBox::information(parent, L("提示", "tip"), L("邮件已发送", "The mail was sent"));
  return true;
}

bool RunDotMatrix(QWidget* parent, const PreparedReport& report, const ExportFilterInfo& f, QString* error) {
  OptionsDialog d(parent, f.caption);
  DotMatrixOptions o;
  // The carriage as wide as the page at 10 characters per inch.
  if (!report.pages.empty() && report.pages.front().sizeMm.width() > 0)
    o.columns = std::clamp(static_cast<int>(std::lround(report.pages.front().sizeMm.width() / 2.54)), 20, 400);
  QStringList destinations = DotMatrixQueues();
  const int queues = static_cast<int>(destinations.size());
  destinations.push_back(L("打印到文件…", "Print to a file…"));
  QComboBox* destination = d.Combo(L("打印机：", "Printer:"), destinations);
  QSpinBox* columns = d.Spin(L("每行字符数：", "Characters per line:"), o.columns, 20, 400);
  QCheckBox* bold = d.Check(L("粗体字用粗体打印", "Print bold text in bold"), o.bold);
  QCheckBox* feed = d.Check(L("每页后换页", "Form feed after each page"), o.pageFeed);
  QCheckBox* chinese = d.Check(L("汉字模式（GBK）", "Chinese mode (GBK)"), o.chineseMode);
  if (d.exec() != QDialog::Accepted) return Cancelled(error);
  o.columns = columns->value();
  o.bold = bold->isChecked();
  o.pageFeed = feed->isChecked();
  o.chineseMode = chinese->isChecked();
  if (destination->currentIndex() < queues) return PrintDotMatrix(report, destination->currentText(), o, error);
  const QString path = AskFile(parent, f, report.name);
  if (path.isEmpty()) return Cancelled(error);
  return ExportDotMatrixFile(report, path, o, error);
}

}  // namespace

bool RunExport(QWidget* parent, const PreparedReport& report, const QString& filterId, QString* error) {
  const std::vector<ExportFilterInfo> filters = ExportFilters();
  const auto it =
      std::find_if(filters.begin(), filters.end(), [&](const ExportFilterInfo& f) { return f.id == filterId; });
  if (it == filters.end()) {
    SetError(error, QStringLiteral("没有名为“%1”的导出格式").arg(filterId));
    return false;
  }
  if (!CheckReport(report, error)) return false;
  const ExportFilterInfo& f = *it;
  const QString id = f.id;
  if (id == u"mail") return RunMail(parent, report, error);
  if (id == u"prn") return RunDotMatrix(parent, report, f, error);

  OptionsDialog d(parent, f.caption);
  PdfOptions pdf;
  HtmlOptions html;
  RtfOptions rtf;
  SpreadsheetOptions sheet;
  PictureOptions picture;
  QLineEdit* title = nullptr;
  QCheckBox *embed = nullptr, *mono = nullptr;
  QSpinBox *dpi = nullptr, *quality = nullptr;
  QLineEdit* sheetName = nullptr;
  const bool isPicture = id == u"bmp" || id == u"jpeg" || id == u"tiff" || id == u"gif";
  if (id == u"pdf" || id == u"html") title = d.Line(L("标题：", "Title:"), report.name);
  if (id == u"html")
    embed = d.Check(L("图片嵌入网页（否则存于同名文件夹）", "Pictures inside the page (else in a folder beside it)"),
                    html.embedPictures);
  if (id == u"html" || id == u"rtf")
    dpi = d.Spin(L("图表分辨率 (dpi)：", "Resolution of drawings (dpi):"), html.pictureDpi, 50, 600);
  if (id == u"xls" || id == u"xml") sheetName = d.Line(L("工作表名称：", "Sheet name:"), QStringLiteral("Report"));
  if (isPicture) {
    dpi = d.Spin(L("分辨率 (dpi)：", "Resolution (dpi):"), picture.dpi, 10, 1200);
    if (id == u"jpeg") quality = d.Spin(L("质量 (1-100)：", "Quality (1-100):"), picture.jpegQuality, 1, 100);
    mono = d.Check(L("黑白", "Black and white"), picture.monochrome);
  }
  const bool hasOptions = title || embed || dpi || sheetName;
  if (hasOptions && d.exec() != QDialog::Accepted) return Cancelled(error);
  const QString path = AskFile(parent, f, report.name);
  if (path.isEmpty()) return Cancelled(error);

  if (id == u"pdf") {
    pdf.title = title->text();
    return ExportPdf(report, path, pdf, error);
  }
  if (id == u"html") {
    html.title = title->text();
    html.embedPictures = embed->isChecked();
    html.pictureDpi = dpi->value();
    return ExportHtml(report, path, html, error);
  }
  if (id == u"rtf") {
    rtf.pictureDpi = dpi->value();
    return ExportRtf(report, path, rtf, error);
  }
  if (id == u"xls" || id == u"xml") {
    sheet.sheetName = sheetName->text().trimmed();
    return id == u"xls" ? ExportXls(report, path, sheet, error) : ExportXmlSpreadsheet(report, path, sheet, error);
  }
  if (isPicture) {
    picture.dpi = dpi->value();
    if (quality) picture.jpegQuality = quality->value();
    picture.monochrome = mono->isChecked();
    if (id == u"bmp") return ExportBmp(report, path, picture, error);
    if (id == u"jpeg") return ExportJpeg(report, path, picture, error);
    if (id == u"tiff") return ExportTiff(report, path, picture, error);
    return ExportGif(report, path, picture, error);
  }
  return ExportWithDefaults(report, id, path, error);
}

}  // namespace kqb::ui::report
