// Mail: the report exported in a chosen format into a temporary folder and sent as a MIME attachment by SMTP
// through libcurl (plain, STARTTLS or TLS from the start). The dialog's settings are remembered in an ini file;
// the password is only ever held for the one send.
#include <curl/curl.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <mutex>

#include "app/ui/report/export_filters.h"
#include "app/ui/report/filters/export_common.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb::ui::report {

using namespace detail;

namespace {

constexpr char kSection[] = "Mail";

const char* SecurityName(MailSettings::Security s) {
  switch (s) {
    case MailSettings::Security::StartTls: return "starttls";
    case MailSettings::Security::Tls: return "tls";
    case MailSettings::Security::None: break;
  }
  return "none";
}

// "\" and line breaks escaped, so a text of several lines fits one ini value.
QString EscapeLines(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
    else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
    else if (c != QLatin1Char('\r')) out += c;
  }
  return out;
}

QString UnescapeLines(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
      const QChar n = text[++i];
      out += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n;
    } else {
      out += text[i];
    }
  }
  return out;
}

QString Read(const IniFile& ini, const char* key, const QString& def = {}) {
  return QString::fromStdString(ini.ReadString(kSection, key, def.toStdString()));
}

bool HasLineBreak(const QString& s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

// One address as the SMTP envelope and the header take it: no blanks, brackets or line breaks, one "@".
bool ValidAddress(const QString& a) {
  static const QRegularExpression re(QStringLiteral("^[^\\s<>()\\[\\],;:\"@]+@[^\\s<>()\\[\\],;:\"@]+$"));
  return re.match(a).hasMatch();
}

QStringList Recipients(const QString& list) {
  QStringList out;
  for (const QString& part : list.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts))
    if (!part.trimmed().isEmpty()) out.push_back(part.trimmed());
  return out;
}

// A header text as RFC 2047 encoded words of at most 75 characters each when it holds anything but printable ASCII.
QByteArray HeaderText(const QString& text) {
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
  if (ascii) return text.toLatin1();
  QByteArray out;
  QByteArray chunk;
  auto flush = [&] {
    if (chunk.isEmpty()) return;
    if (!out.isEmpty()) out += "\r\n ";
    out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
    chunk.clear();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    QString one(text[i]);
    if (text[i].isHighSurrogate() && i + 1 < text.size()) one += text[++i];
    const QByteArray bytes = one.toUtf8();
    if (chunk.size() + bytes.size() > 45) flush();
    chunk += bytes;
  }
  flush();
  return out;
}

QByteArray Base64Lines(const QByteArray& bytes) {
  const QByteArray b64 = bytes.toBase64();
  QByteArray out;
  for (qsizetype i = 0; i < b64.size(); i += 76) out += b64.mid(i, 76) + "\r\n";
  return out;
}

QByteArray ContentTypeOf(const QString& suffix) {
  static const std::pair<const char*, const char*> kTypes[] = {{"pdf", "application/pdf"},
                                                               {"html", "text/html; charset=utf-8"},
                                                               {"rtf", "application/rtf"},
                                                               {"xls", "application/vnd.ms-excel"},
                                                               {"xml", "application/xml"},
                                                               {"bmp", "image/bmp"},
                                                               {"jpg", "image/jpeg"},
                                                               {"tif", "image/tiff"},
                                                               {"gif", "image/gif"},
                                                               {"csv", "text/csv; charset=gbk"},
                                                               {"txt", "text/plain; charset=gbk"}};
  for (const auto& [s, type] : kTypes)
    if (suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return type;
  return "application/octet-stream";
}

// A name for the attachment: the report's name without characters file systems or mail readers refuse.
QString AttachmentBase(const QString& reportName) {
  QString name;
  for (QChar c : reportName)
    if (c.unicode() >= 0x20 && !QStringLiteral("\\/:*?\"<>|").contains(c)) name += c;
  name = name.trimmed();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("report");
  return name;
}

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Upload {
  const QByteArray* bytes;
  qsizetype offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, static_cast<size_t>(up->bytes->size() - up->offset));
  memcpy(buffer, up->bytes->constData() + up->offset, n);
  up->offset += static_cast<qsizetype>(n);
  return n;
}

bool ValidServer(const QString& server) {
  static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9._-]+|\\[[0-9A-Fa-f:.]+\\])$"));
  return re.match(server).hasMatch();
}

bool IsLoopback(const QString& server) {
  return server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
         server.startsWith(QLatin1String("127.")) || server == QLatin1String("[::1]");
}

// The server settings a send can go out with: a valid name and port, and a log-in only over an encrypted connection
// (or to this computer), so the password never crosses the network in the clear.
bool CheckServer(const MailSettings& s, QString* error) {
  if (!ValidServer(s.server)) {
    SetError(error, QStringLiteral("邮件服务器名称“%1”无效").arg(s.server));
    return false;
  }
  if (s.port < 1 || s.port > 65535) {
    SetError(error, QStringLiteral("邮件服务器端口 %1 无效").arg(s.port));
    return false;
  }
  if (!s.user.isEmpty() && s.security == MailSettings::Security::None && !IsLoopback(s.server)) {
    SetError(error, QStringLiteral("不加密的连接不能发送密码：请选择 STARTTLS 或 SSL/TLS"));
    return false;
  }
  return true;
}

}  // namespace

bool detail::SendMailMessage(const MailSettings& s, const QString& password, const QByteArray& message,
                             QString* error) {
  if (!CheckServer(s, error)) return false;
  CurlGlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
    SetError(error, QStringLiteral("邮件无法发送：网络库未能初始化"));
    return false;
  }
  const QByteArray url =
      QStringLiteral("%1://%2:%3")
          .arg(s.security == MailSettings::Security::Tls ? QStringLiteral("smtps") : QStringLiteral("smtp"), s.server)
          .arg(s.port)
          .toUtf8();
  const QByteArray from = "<" + s.sender.trimmed().toUtf8() + ">";
  const QByteArray user = s.user.toUtf8(), pass = password.toUtf8();
  curl_slist* rcpt = nullptr;
  for (const QString& r : Recipients(s.recipient)) rcpt = curl_slist_append(rcpt, ("<" + r.toUtf8() + ">").constData());
  char errorText[CURL_ERROR_SIZE] = {};
  Upload upload{&message};
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(
      curl, CURLOPT_USE_SSL,
      static_cast<long>(s.security == MailSettings::Security::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  if (!s.user.isEmpty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode rc = curl_easy_perform(curl);
  long response = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK) return true;
  const QString detail = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
  const QString where = QStringLiteral("%1:%2").arg(s.server).arg(s.port);
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: SetError(error, QStringLiteral("找不到邮件服务器“%1”").arg(s.server)); break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      SetError(error, QStringLiteral("无法连接邮件服务器 %1（%2）").arg(where, detail));
      break;
    case CURLE_LOGIN_DENIED:
      SetError(error, QStringLiteral("邮件服务器 %1 拒绝登录：用户名或密码不对").arg(where));
      break;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      SetError(error, QStringLiteral("与邮件服务器 %1 的加密连接失败（%2）").arg(where, detail));
      break;
    default:
      if (response >= 400)
        SetError(error, QStringLiteral("邮件服务器 %1 拒绝了邮件（%2）：%3").arg(where).arg(response).arg(detail));
      else SetError(error, QStringLiteral("邮件未能发送到 %1：%2").arg(where, detail));
  }
  return false;
}

MailSettings LoadMailSettings(const std::filesystem::path& file) {
  const IniFile ini(file, IniFile::Mode::Deferred);
  MailSettings s;
  s.server = Read(ini, "server");
  s.port = ini.ReadInteger(kSection, "port", 25);
  if (s.port < 1 || s.port > 65535) s.port = 25;
  const QString security = Read(ini, "security", QStringLiteral("none")).toLower();
  s.security = security == u"starttls" ? MailSettings::Security::StartTls
               : security == u"tls"    ? MailSettings::Security::Tls
                                       : MailSettings::Security::None;
  s.user = Read(ini, "user");
  s.sender = Read(ini, "sender");
  s.recipient = Read(ini, "recipient");
  s.subject = Read(ini, "subject");
  s.text = UnescapeLines(Read(ini, "text"));
  s.format = Read(ini, "format", QStringLiteral("pdf"));
  return s;
}

bool SaveMailSettings(const std::filesystem::path& file, const MailSettings& s) {
  IniFile ini(file, IniFile::Mode::Deferred);
  auto put = [&](const char* key, const QString& value) {
    ini.WriteString(kSection, key, QString(value).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).toStdString());
  };
  put("server", s.server);
  ini.WriteInteger(kSection, "port", s.port);
  ini.WriteString(kSection, "security", SecurityName(s.security));
  put("user", s.user);
  put("sender", s.sender);
  put("recipient", s.recipient);
  put("subject", s.subject);
  put("text", EscapeLines(s.text));
  put("format", s.format);
  ini.DeleteKey(kSection, "password");  // never kept, even if someone wrote one there
  return ini.UpdateFile();
}

std::filesystem::path MailSettingsFile() { return AppPath() / "ReportMail.ini"; }

QByteArray BuildMailMessage(const MailSettings& settings, const std::vector<MailAttachment>& attachments,
                            QString* error) {
  const QString sender = settings.sender.trimmed();
  if (!ValidAddress(sender)) {
    SetError(error, QStringLiteral("发件人地址“%1”无效").arg(sender));
    return {};
  }
  const QStringList to = Recipients(settings.recipient);
  if (to.isEmpty()) {
    SetError(error, QStringLiteral("没有填写收件人"));
    return {};
  }
  for (const QString& r : to)
    if (!ValidAddress(r)) {
      SetError(error, QStringLiteral("收件人地址“%1”无效").arg(r));
      return {};
    }
  if (HasLineBreak(settings.subject)) {
    SetError(error, QStringLiteral("邮件主题不能有换行"));
    return {};
  }
  for (const MailAttachment& a : attachments)
    if (HasLineBreak(a.fileName) || a.contentType.contains('\r') || a.contentType.contains('\n')) {
      SetError(error, QStringLiteral("附件名称无效"));
      return {};
    }
  const QByteArray boundary = "=_kqb_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
  QString text = settings.text;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  QByteArray m;
  m += "From: " + sender.toUtf8() + "\r\n";
  m += "To: " + to.join(QStringLiteral(", ")).toUtf8() + "\r\n";
  m += "Subject: " + HeaderText(settings.subject) + "\r\n";
  m += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
  m += "Message-ID: <" + QUuid::createUuid().toString(QUuid::Id128).toLatin1() + "@kqb7100d>\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  m += "This is a multi-part message in MIME format.\r\n";
  m += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  m += Base64Lines(text.toUtf8());
  for (const MailAttachment& a : attachments) {
    QString ascii;
    for (QChar c : a.fileName)
      ascii += (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('"')) ? c : QChar(QLatin1Char('_'));
    const QByteArray encoded = QUrl::toPercentEncoding(a.fileName);
    m += "--" + boundary + "\r\n";
    m += "Content-Type: " + a.contentType + "; name=\"" + ascii.toLatin1() + "\"\r\n";
    m += "Content-Disposition: attachment; filename=\"" + ascii.toLatin1() + "\"";
    if (encoded != ascii.toLatin1()) m += ";\r\n filename*=UTF-8''" + encoded;
    m += "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    m += Base64Lines(a.bytes);
  }
  m += "--" + boundary + "--\r\n";
  return m;
}

QByteArray detail::BuildReportMail(const PreparedReport& report, const MailSettings& settings, QString* error) {
  if (!CheckReport(report, error)) return {};
  if (!CheckServer(settings, error)) return {};
  const std::vector<ExportFilterInfo> filters = ExportFilters();
  const auto filter = std::find_if(filters.begin(), filters.end(), [&](const ExportFilterInfo& f) {
    return f.id == settings.format && !f.fileFilter.isEmpty();
  });
  if (filter == filters.end() || settings.format == u"prn") {
    SetError(error, QStringLiteral("附件格式“%1”无效").arg(settings.format));
    return {};
  }
  QTemporaryDir dir;
  if (!dir.isValid()) {
    SetError(error, QStringLiteral("无法建立临时文件夹"));
    return {};
  }
  const QString fileName = AttachmentBase(report.name) + QLatin1Char('.') + filter->suffix;
  const QString path = dir.filePath(fileName);
  if (!ExportWithDefaults(report, filter->id, path, error)) return {};
  std::vector<MailAttachment> attachments;
  for (int page = 0;; ++page) {  // picture formats give one file per page
    QFile f(PagePath(path, page));
    if (!f.open(QIODevice::ReadOnly)) break;
    attachments.push_back({QFileInfo(f.fileName()).fileName(), ContentTypeOf(filter->suffix), f.readAll()});
  }
  if (attachments.empty()) {
    SetError(error, QStringLiteral("附件无法生成"));
    return {};
  }
  return BuildMailMessage(settings, attachments, error);
}

bool SendReportByMail(const PreparedReport& report, const MailSettings& settings, const QString& password,
                      QString* error, QByteArray* message) {
  const QByteArray bytes = BuildReportMail(report, settings, error);
  if (bytes.isEmpty()) return false;
  if (message) *message = bytes;
  return SendMailMessage(settings, password, bytes, error);
}

}  // namespace kqb::ui::report
