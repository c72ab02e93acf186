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
#include <future>

#include "app/ui/report/filters/export_common.h"

namespace kqb::ui::report {

using namespace detail;

std::vector<ExportFilterInfo> ExportFilters() {
  auto file = [](const char* id, const QString& caption, const char* name, const char* suffix) {
    return ExportFilterInfo{QString::fromLatin1(id), caption,
                            QStringLiteral("%1(*.%2)").arg(QString::fromUtf8(name), QString::fromLatin1(suffix)),
                            QString::fromLatin1(suffix)};
  };
  return {
      file("pdf", QStringLiteral("PDF 文件"), "PDF", "pdf"),
      file("html", QStringLiteral("HTML 网页"), "HTML", "html"),
      file("rtf", QStringLiteral("RTF 文档"), "RTF", "rtf"),
      file("xls", QStringLiteral("Excel 表格"), "Excel", "xls"),
      file("xml", QStringLiteral("XML 表格 (Excel 2003)"), "XML", "xml"),
      file("bmp", QStringLiteral("BMP 图片"), "BMP", "bmp"),
      file("jpeg", QStringLiteral("JPEG 图片"), "JPEG", "jpg"),
      file("tiff", QStringLiteral("TIFF 图片"), "TIFF", "tif"),
      file("gif", QStringLiteral("GIF 图片"), "GIF", "gif"),
      file("csv", QStringLiteral("CSV 文件 (;)"), "CSV", "csv"),
      file("txt", QStringLiteral("文本文件"), "Text", "txt"),
      ExportFilterInfo{QStringLiteral("mail"), QStringLiteral("电子邮件…"), QString(), QString()},
      file("prn", QStringLiteral("针式打印机"), "针式打印机文件", "prn"),
  };
}

bool detail::ExportWithDefaults(const PreparedReport& report, const QString& id, const QString& path,
                                QString* error) {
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
  OptionsDialog d(parent, QStringLiteral("以电子邮件发送报表"));
  QLineEdit* server = d.Line(QStringLiteral("邮件服务器："), s.server);
  QSpinBox* port = d.Spin(QStringLiteral("端口："), s.port, 1, 65535);
  QComboBox* security = d.Combo(QStringLiteral("加密："), {QStringLiteral("不加密"), QStringLiteral("STARTTLS"),
                                                           QStringLiteral("SSL/TLS")});
  security->setCurrentIndex(static_cast<int>(s.security));
  QLineEdit* user = d.Line(QStringLiteral("用户名："), s.user);
  QLineEdit* password = d.Line(QStringLiteral("密码："), QString());
  password->setEchoMode(QLineEdit::Password);
  password->setPlaceholderText(QStringLiteral("每次发送时输入，不会保存"));
  QLineEdit* sender = d.Line(QStringLiteral("发件人："), s.sender);
  QLineEdit* recipient = d.Line(QStringLiteral("收件人："), s.recipient);
  recipient->setPlaceholderText(QStringLiteral("多个地址以 ; 分隔"));
  QLineEdit* subject = d.Line(QStringLiteral("主题："), s.subject.isEmpty() ? report.name : s.subject);
  auto* text = new QPlainTextEdit(s.text);
  d.form()->addRow(QStringLiteral("正文："), text);
  auto* format = new QComboBox;
  for (const ExportFilterInfo& f : ExportFilters())
    if (!f.fileFilter.isEmpty() && f.id != u"prn") format->addItem(f.caption, f.id);
  format->setCurrentIndex(std::max(0, format->findData(s.format)));
  d.form()->addRow(QStringLiteral("附件格式："), format);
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
  QProgressDialog progress(QStringLiteral("正在发送邮件…"), QString(), 0, 0, parent);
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
  QMessageBox::information(parent, QStringLiteral("提示"), QStringLiteral("邮件已发送"));
  return true;
}

bool RunDotMatrix(QWidget* parent, const PreparedReport& report, const ExportFilterInfo& f, QString* error) {
  OptionsDialog d(parent, f.caption);
  DotMatrixOptions o;
  QStringList destinations = DotMatrixQueues();
  const int queues = static_cast<int>(destinations.size());
  destinations.push_back(QStringLiteral("打印到文件…"));
  QComboBox* destination = d.Combo(QStringLiteral("打印机："), destinations);
  QSpinBox* columns = d.Spin(QStringLiteral("每行字符数："), o.columns, 20, 400);
  QCheckBox* bold = d.Check(QStringLiteral("粗体字用粗体打印"), o.bold);
  QCheckBox* feed = d.Check(QStringLiteral("每页后换页"), o.pageFeed);
  QCheckBox* chinese = d.Check(QStringLiteral("汉字模式（GBK）"), o.chineseMode);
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
  const auto it = std::find_if(filters.begin(), filters.end(), [&](const ExportFilterInfo& f) { return f.id == filterId; });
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
  if (id == u"pdf" || id == u"html") title = d.Line(QStringLiteral("标题："), report.name);
  if (id == u"html") embed = d.Check(QStringLiteral("图片嵌入网页（否则存于同名文件夹）"), html.embedPictures);
  if (id == u"html" || id == u"rtf") dpi = d.Spin(QStringLiteral("图表分辨率 (dpi)："), html.pictureDpi, 50, 600);
  if (id == u"xls" || id == u"xml") sheetName = d.Line(QStringLiteral("工作表名称："), QStringLiteral("Report"));
  if (isPicture) {
    dpi = d.Spin(QStringLiteral("分辨率 (dpi)："), picture.dpi, 10, 1200);
    if (id == u"jpeg") quality = d.Spin(QStringLiteral("质量 (1-100)："), picture.jpegQuality, 1, 100);
    mono = d.Check(QStringLiteral("黑白"), picture.monochrome);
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
