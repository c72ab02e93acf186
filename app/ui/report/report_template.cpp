#include "app/ui/report/report_template.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include <iconv.h>

#include <cerrno>

#include "app/ui/report/report_compression.h"
#include "platform/debug_output.h"
#include "platform/fileio.h"
#include "platform/numbers.h"

namespace kqb::ui::report {

namespace {

const QString kSeriesClass = QStringLiteral("TfrxSeriesItem");
// Deeper nesting than any report has: refused rather than walked into.
constexpr int kMaxDepth = 64;
constexpr qint64 kMaxTemplateBytes = 64 * 1024 * 1024;

QString NumberText(double v) { return QString::fromStdString(FormatShortest(v)); }

// Where a memo keeps its text: the attribute forms of the format's versions, in the order they are looked for.
const char* const kTextAttributes[] = {"Text", "Memo.Text", "Memo.text", "Memo.UTF8W", "Memo.UTF8"};
// The child elements some writers hold the text in (<Memo>...</Memo>).
bool IsTextElement(const QString& className) {
  return className == u"Memo" || className == u"Memo.Text" || className == u"Text" || className == u"Memo.UTF8W";
}

// Converts with iconv, failing on the first byte sequence that does not convert (nullopt; also for an encoding
// iconv does not know).
std::optional<QByteArray> ConvertStrict(const QByteArray& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  QByteArray out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.constData());
  size_t left = static_cast<size_t>(in.size());
  char buf[8192];
  bool ok = true;
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<qsizetype>(dst - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<QString> DecodeAs(const QByteArray& bytes, const QByteArray& codePage) {
  const std::optional<QByteArray> utf8 = ConvertStrict(bytes, "UTF-8", codePage.constData());
  if (!utf8) return std::nullopt;
  return QString::fromUtf8(*utf8);
}

QByteArray& StationCodePage() {
  static QByteArray page("GBK");
  return page;
}

// The code page the fonts of a template point to (Font.Charset, the Windows character sets), empty when they point
// to none or to several.
QByteArray CodePageOfCharsets(const QByteArray& bytes) {
  static const std::pair<int, const char*> pages[] = {
      {134, "GBK"},    {136, "CP950"},  {128, "CP932"},  {129, "CP949"},  {204, "CP1251"},
      {238, "CP1250"}, {161, "CP1253"}, {162, "CP1254"}, {177, "CP1255"}, {178, "CP1256"},
      {186, "CP1257"}, {163, "CP1258"}, {222, "CP874"},  {0, "CP1252"}};
  std::set<QByteArray> found;
  const QByteArray key("Charset=\"");
  for (qsizetype at = bytes.indexOf(key); at >= 0; at = bytes.indexOf(key, at + key.size())) {
    const qsizetype end = bytes.indexOf('"', at + key.size());
    if (end < 0) break;
    bool ok = false;
    const int charset = bytes.mid(at + key.size(), end - at - key.size()).toInt(&ok);
    if (!ok) continue;
    for (const auto& [n, page] : pages)
      if (n == charset) found.insert(page);
  }
  // A Chinese font among Western ones: the Chinese texts are what needs the code page.
  if (found.contains("GBK")) return "GBK";
  if (found.size() == 2 && found.contains("CP1252")) found.erase("CP1252");
  return found.size() == 1 ? *found.begin() : QByteArray();
}

// The encoding the XML declaration names, or empty.
QByteArray DeclaredEncoding(const QByteArray& bytes) {
  if (!bytes.startsWith("<?xml")) return {};
  const qsizetype end = bytes.indexOf("?>");
  if (end < 0) return {};
  const QByteArray decl = bytes.left(end);
  const qsizetype at = decl.indexOf("encoding=");
  if (at < 0 || at + 10 > decl.size()) return {};
  const char quote = decl[at + 9];
  const qsizetype close = decl.indexOf(quote, at + 10);
  if (close < 0) return {};
  return decl.mid(at + 10, close - at - 10).trimmed();
}

// Whether a code page keeps ASCII as it is (the XML's markup then reads the same in it); UTF-7, UTF-16 and EBCDIC
// do not, and a template in one of them is not what any station wrote.
bool KeepsAscii(const QByteArray& codePage) {
  static std::mutex m;
  static std::map<QByteArray, bool> known;
  std::lock_guard lock(m);
  auto it = known.find(codePage);
  if (it != known.end()) return it->second;
  QByteArray ascii("\t\n\r");
  for (char c = 0x20; c < 0x7F; ++c) ascii.append(c);
  const std::optional<QByteArray> to = ConvertStrict(ascii, codePage.constData(), "UTF-8");
  const std::optional<QByteArray> back = ConvertStrict(ascii, "UTF-8", codePage.constData());
  const bool keeps = to && back && *to == ascii && *back == ascii;
  known.emplace(codePage, keeps);
  return keeps;
}

// Whether GBK bytes hold Chinese text: most of their double-byte characters lie in GB2312, the common characters
// and signs (both bytes 0xA1 to 0xFE). Western letters of cp1252 read as GBK make pairs whose second byte is a
// plain letter ("Ç" + "O"), which GB2312 never has.
bool LooksLikeChineseText(const QByteArray& bytes) {
  int common = 0, rare = 0;
  for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x81) continue;
    const auto trail = static_cast<unsigned char>(bytes[i + 1]);
    if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE) ++common;
    else ++rare;
    ++i;
  }
  return common >= rare;
}

// The text of bytes that are UTF-8 but for a few runs of another code page: every run that is no UTF-8 is read in
// the first of the code pages that reads it. Only where the UTF-8 characters outnumber the foreign bytes many
// times over (text in a code page of its own has few byte sequences that happen to be UTF-8); nothing otherwise.
template <size_t N>
std::optional<QString> DecodeMostlyUtf8(const QByteArray& bytes, const QByteArray (&pages)[N]) {
  struct Run {
    qsizetype from, to;
    bool utf8;
  };
  std::vector<Run> runs;
  qsizetype multiByte = 0, foreign = 0;
  auto add = [&](qsizetype from, qsizetype to, bool utf8) {
    if (!runs.empty() && runs.back().utf8 == utf8 && runs.back().to == from) runs.back().to = to;
    else runs.push_back({from, to, utf8});
  };
  for (qsizetype i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    int len = c < 0x80                   ? 1
              : (c >= 0xC2 && c <= 0xDF) ? 2
              : (c >= 0xE0 && c <= 0xEF) ? 3
              : (c >= 0xF0 && c <= 0xF4) ? 4
                                         : 0;
    bool ok = len > 0 && i + len <= bytes.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && len == 4) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (!ok) {
      add(i, i + 1, false);
      ++foreign;
      ++i;
      continue;
    }
    if (len > 1) ++multiByte;
    add(i, i + len, true);
    i += len;
  }
  if (foreign == 0 || multiByte < 8 || multiByte < 4 * foreign) return std::nullopt;
  QString text;
  for (const Run& r : runs) {
    const QByteArray part = bytes.mid(r.from, r.to - r.from);
    if (r.utf8) {
      text += QString::fromUtf8(part);
      continue;
    }
    std::optional<QString> read;
    for (const QByteArray& page : pages)
      if (!page.isEmpty() && (page != "GBK" || LooksLikeChineseText(part)) && KeepsAscii(page) &&
          (read = DecodeAs(part, page)))
        break;
    text += read ? *read : QString::fromLatin1(part);
  }
  DebugOutput("report: the template's text is UTF-8 but for " + std::to_string(foreign) +
              " bytes of a local code page, read as such; it is saved as UTF-8\n");
  return text;
}

bool IsUtf8Name(const QByteArray& name) {
  const QByteArray n = name.toUpper();
  return n.isEmpty() || n == "UTF-8" || n == "UTF8";
}

}  // namespace

void SetTemplateCodePage(const QByteArray& codePage) {
  StationCodePage() = codePage.isEmpty() ? QByteArray("GBK") : codePage;
}
QByteArray TemplateCodePage() { return StationCodePage(); }

std::optional<QString> DecodeTemplateText(const QByteArray& bytes, QByteArray* codePage) {
  if (codePage) codePage->clear();
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    const std::optional<QString> t =
        DecodeAs(bytes.mid(2), bytes.startsWith("\xFF\xFE") ? QByteArray("UTF-16LE") : QByteArray("UTF-16BE"));
    return t;
  }
  const QByteArray declared = DeclaredEncoding(bytes);
  if (!IsUtf8Name(declared) && KeepsAscii(declared)) {
    if (std::optional<QString> t = DecodeAs(bytes, declared)) {
      if (codePage) *codePage = declared;
      return t;
    }
  }
  {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString t = utf8(bytes);
    if (!utf8.hasError()) return t;
  }
  // Not UTF-8 whatever the header says: the local code page of the station that saved it, as the fonts point to
  // it, else the station's own; Western text that is not even that is cp1252 (Latin-1 for the bytes cp1252 lacks).
  const QByteArray hinted = CodePageOfCharsets(bytes);
  QByteArray candidates[] = {hinted, StationCodePage(), "CP1252", "ISO-8859-1"};
  // UTF-8 text with a few bytes of the local code page in it (a printer's name the designer stored as the system
  // gave it): the text is UTF-8, those bytes are read in the code page.
  if (std::optional<QString> t = DecodeMostlyUtf8(bytes, candidates)) return t;
  for (const QByteArray& page : candidates) {
    if (page.isEmpty() || !KeepsAscii(page)) continue;
    // Western text under a Chinese station's code page decodes too, as rare characters ("ENDERE荗" for
    // "ENDEREÇO"); without a font saying GBK, such text is taken for what it is.
    if (page == "GBK" && hinted != "GBK" && !LooksLikeChineseText(bytes)) continue;
    if (std::optional<QString> t = DecodeAs(bytes, page)) {
      if (codePage) *codePage = page;
      return t;
    }
  }
  return std::nullopt;
}

std::optional<double> ParseReportNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  std::optional<double> d = ParseFloat(t.toStdString());
  // Templates saved where the decimal separator is a comma write "3,77953".
  if (!d && t.count(QLatin1Char(',')) == 1 && !t.contains(QLatin1Char('.'))) {
    QString dotted = t;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    d = ParseFloat(dotted.toStdString());
  }
  if (d && !std::isfinite(*d)) return std::nullopt;
  return d;
}

bool ReportObject::hasProperty(const QString& key) const {
  for (const auto& [k, v] : properties_)
    if (k == key) return true;
  return false;
}

QString ReportObject::property(const QString& key, const QString& fallback) const {
  for (const auto& [k, v] : properties_)
    if (k == key) return v;
  return fallback;
}

void ReportObject::setProperty(const QString& key, const QString& value) {
  for (auto& [k, v] : properties_)
    if (k == key) {
      v = value;
      return;
    }
  properties_.emplace_back(key, value);
}

void ReportObject::removeProperty(const QString& key) {
  std::erase_if(properties_, [&](const auto& kv) { return kv.first == key; });
}

double ReportObject::number(const QString& key, double fallback) const {
  const std::optional<double> d = ParseReportNumber(property(key));
  return d ? *d : fallback;
}

int ReportObject::integer(const QString& key, int fallback, int lo, int hi) const {
  // Clamped while still a double: a file's 1e20 must not reach the conversion to int.
  return static_cast<int>(
      std::clamp(std::trunc(number(key, fallback)), static_cast<double>(lo), static_cast<double>(hi)));
}

void ReportObject::setNumber(const QString& key, double value) { setProperty(key, NumberText(value)); }

bool ReportObject::flag(const QString& key, bool fallback) const {
  const QString v = property(key).trimmed();
  if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1")) return true;
  if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || v == QLatin1String("0")) return false;
  return fallback;
}

ReportObject* ReportObject::addChild(std::unique_ptr<ReportObject> child, int index) {
  child->parent_ = this;
  ReportObject* raw = child.get();
  if (index < 0 || index >= static_cast<int>(children_.size())) children_.push_back(std::move(child));
  else children_.insert(children_.begin() + index, std::move(child));
  return raw;
}

std::unique_ptr<ReportObject> ReportObject::takeChild(const ReportObject* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it)
    if (it->get() == child) {
      std::unique_ptr<ReportObject> out = std::move(*it);
      children_.erase(it);
      out->parent_ = nullptr;
      return out;
    }
  return nullptr;
}

void ReportObject::forEach(const std::function<void(ReportObject&)>& f) {
  f(*this);
  for (auto& c : children_) c->forEach(f);
}

std::unique_ptr<ReportObject> ReportObject::clone() const {
  auto out = std::make_unique<ReportObject>(className_);
  out->properties_ = properties_;
  out->content_ = content_;
  out->picture_ = picture_;
  for (const auto& c : children_) out->addChild(c->clone());
  return out;
}

bool ReportObject::sameTree(const ReportObject& o) const {
  if (className_ != o.className_ || properties_ != o.properties_ || content_ != o.content_ ||
      children_.size() != o.children_.size())
    return false;
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (!children_[i]->sameTree(*o.children_[i])) return false;
  return true;
}

ReportObject* ReportObject::textElement() const {
  for (const auto& c : children_)
    if (IsTextElement(c->className())) return c.get();
  return nullptr;
}

QString ReportObject::textSource() const {
  for (const char* key : kTextAttributes)
    if (hasProperty(QString::fromLatin1(key))) return QString::fromLatin1(key);
  if (textElement()) return QStringLiteral("<") + textElement()->className() + QStringLiteral(">");
  if (!content_.trimmed().isEmpty()) return QStringLiteral("<>");
  return {};
}

QString ReportObject::text() const {
  QString t;
  const QString source = textSource();
  if (source == u"Memo.UTF8")
    // UTF-8 bytes, one character each.
    t = QString::fromUtf8(property(source).toLatin1());
  else if (source == u"<>") t = content_;
  else if (source.startsWith(QLatin1Char('<'))) t = textElement()->content();
  else if (!source.isEmpty()) t = property(source);
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

void ReportObject::setText(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // The text goes where the template keeps it, so a saved template keeps its form.
  const QString source = textSource();
  if (source == u"<>") {
    content_ = t;
    return;
  }
  if (source.startsWith(QLatin1Char('<'))) {
    textElement()->setContent(t);
    return;
  }
  t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  if (source == u"Memo.Text" || source == u"Memo.text") {
    setProperty(source, t);
    return;
  }
  removeProperty(QStringLiteral("Memo.UTF8W"));
  removeProperty(QStringLiteral("Memo.UTF8"));
  setProperty(QStringLiteral("Text"), t);
}

QImage ReportObject::picture() const {
  if (!picture_.isNull()) return picture_;
  const QByteArray data = QByteArray::fromHex(property(QStringLiteral("Picture.PropData")).toLatin1());
  if (data.isEmpty()) return {};
  // The graphic's class name (a length byte, then the name), then its data, a 32-bit length first for some classes.
  const int nameLength = static_cast<unsigned char>(data[0]);
  if (data.size() < 1 + nameLength) return {};
  QByteArray rest = data.mid(1 + nameLength);
  if (rest.size() >= 4) {
    const quint32 n = static_cast<unsigned char>(rest[0]) | static_cast<unsigned char>(rest[1]) << 8 |
                      static_cast<unsigned char>(rest[2]) << 16 |
                      static_cast<quint32>(static_cast<unsigned char>(rest[3])) << 24;
    if (n == static_cast<quint32>(rest.size() - 4)) rest = rest.mid(4);
  }
  return QImage::fromData(rest);
}

void ReportObject::storePicture(const QImage& image) {
  picture_ = image;
  if (image.isNull()) {
    removeProperty(QStringLiteral("Picture.PropData"));
    return;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const QByteArray cls("TPNGObject");
  QByteArray data;
  data.append(static_cast<char>(cls.size()));
  data.append(cls);
  data.append(png);
  setProperty(QStringLiteral("Picture.PropData"), QString::fromLatin1(data.toHex().toUpper()));
}

const ReportObject* ReportObject::firstSeries() const {
  for (const auto& c : children_)
    if (c->className() == kSeriesClass) return c.get();
  return nullptr;
}

void ReportObject::setSeriesSource(const QString& xs, const QString& ys) {
  ReportObject* s = const_cast<ReportObject*>(firstSeries());
  if (!s) s = addChild(std::make_unique<ReportObject>(kSeriesClass));
  s->setProperty(QStringLiteral("DataType"), QStringLiteral("dtFixedData"));
  s->setProperty(QStringLiteral("XSource"), xs);
  s->setProperty(QStringLiteral("YSource"), ys);
}

QString ReportObject::seriesXSource() const {
  const ReportObject* s = firstSeries();
  return s ? s->property(QStringLiteral("XSource")) : QString();
}
QString ReportObject::seriesYSource() const {
  const ReportObject* s = firstSeries();
  return s ? s->property(QStringLiteral("YSource")) : QString();
}
QVector<double> ReportObject::seriesX() const { return ParseSemicolonList(seriesXSource()); }
QVector<double> ReportObject::seriesY() const { return ParseSemicolonList(seriesYSource()); }

bool ReportTemplate::load(const QByteArray& bytes, QString* error) {
  clear();
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (bytes.size() > kMaxTemplateBytes) return fail(QStringLiteral("the file is too large for a template"));
  // A compressed template is one zlib stream holding the XML.
  const bool packed = LooksCompressed(bytes);
  QByteArray xml = bytes;
  if (packed) {
    std::optional<QByteArray> plain = Decompress(bytes, kMaxTemplateBytes);
    if (!plain) return fail(QStringLiteral("the compressed template is damaged"));
    xml = std::move(*plain);
  }
  QByteArray codePage;
  const std::optional<QString> decoded = DecodeTemplateText(xml, &codePage);
  if (!decoded) return fail(QStringLiteral("the file's text is in no encoding a template is written in"));
  // The reader works on the decoded text, so that a fault names the line of the file.
  QXmlStreamReader r(*decoded);
  std::unique_ptr<ReportObject> root;
  std::vector<ReportObject*> open;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (!root && r.name() != u"TfrxReport") {
        return fail(QStringLiteral("the document is <%1>, not a report (<TfrxReport>)").arg(r.name().toString()));
      }
      if (static_cast<int>(open.size()) >= kMaxDepth) return fail(QStringLiteral("objects nested too deep"));
      auto o = std::make_unique<ReportObject>(r.name().toString());
      for (const QXmlStreamAttribute& a : r.attributes())
        o->setProperty(a.qualifiedName().toString(), a.value().toString());
      ReportObject* raw = o.get();
      if (!root) root = std::move(o);
      else open.back()->addChild(std::move(o));
      open.push_back(raw);
    } else if (r.isEndElement()) {
      if (!open.empty()) open.pop_back();
    } else if (r.isCharacters() && !r.isWhitespace() && !open.empty()) {
      // Line ends as a reader gives them back after a save (a CR written raw reads as a line feed).
      QString text = r.text().toString();
      text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
      text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
      open.back()->setContent(open.back()->content() + text);
    }
  }
  if (r.hasError()) return fail(QStringLiteral("%1 (line %2)").arg(r.errorString()).arg(r.lineNumber()));
  if (!root) return fail(QStringLiteral("the document is empty"));
  bool anyPage = false;
  for (const auto& c : root->children()) anyPage = anyPage || IsPageClass(c->className());
  if (!anyPage) return fail(QStringLiteral("the report has no page (<TfrxReportPage> or <TfrxDMPPage>)"));
  root_ = std::move(root);
  compressed_ = packed;
  codePage_ = codePage;
  declaredCodePage_ = !codePage.isEmpty() && codePage == DeclaredEncoding(xml);
  if (!codePage.isEmpty() && !declaredCodePage_)
    DebugOutput(("report: the template's text is not UTF-8; read as " + codePage.toStdString() + "\n"));
  return true;
}

bool ReportTemplate::loadFile(const QString& path, QString* error) {
  clear();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  if (f.size() > kMaxTemplateBytes) {
    if (error) *error = QStringLiteral("the file is too large for a template");
    return false;
  }
  return load(f.readAll(), error);
}

namespace {

void WriteObject(QXmlStreamWriter& w, const ReportObject& o) {
  w.writeStartElement(o.className());
  for (const auto& [k, v] : o.properties()) w.writeAttribute(k, v);
  if (!o.content().isEmpty()) w.writeCharacters(o.content());
  for (const auto& c : o.children()) WriteObject(w, *c);
  w.writeEndElement();
}

}  // namespace

QByteArray ReportTemplate::save() const {
  QByteArray out;
  if (!root_) return out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.setAutoFormattingIndent(2);
  w.writeStartDocument(QStringLiteral("1.0"), false);
  WriteObject(w, *root_);
  w.writeEndDocument();
  if (codePage_.isEmpty()) return out;
  // Back in the code page it came in (and under the declaration it had); a text the code page cannot hold (typed
  // in the designer) keeps the whole file UTF-8.
  QByteArray encoded = out;
  if (declaredCodePage_) {
    const qsizetype end = encoded.indexOf("?>");
    const qsizetype at = encoded.indexOf("encoding=\"");
    if (at >= 0 && at < end) {
      const qsizetype close = encoded.indexOf('"', at + 10);
      encoded.replace(at + 10, close - at - 10, codePage_);
    }
  }
  std::optional<QByteArray> b = ConvertStrict(encoded, codePage_.constData(), "UTF-8");
  if (b && !declaredCodePage_) {
    // Written back under its old declaration, the text must still read in this code page; where it would not (the
    // bytes that showed it to be no UTF-8 were in a comment, now gone), the declaration names the code page.
    QByteArray again;
    if (DecodeTemplateText(*b, &again) && again == codePage_) return *b;
    const qsizetype at = encoded.indexOf("encoding=\"");
    if (at >= 0 && at < encoded.indexOf("?>")) {
      const qsizetype close = encoded.indexOf('"', at + 10);
      encoded.replace(at + 10, close - at - 10, codePage_);
      b = ConvertStrict(encoded, codePage_.constData(), "UTF-8");
    }
  }
  if (b) return *b;
  DebugOutput("report: the template holds text its code page " + codePage_.toStdString() + " cannot; saved as UTF-8\n");
  return out;
}

bool ReportTemplate::saveFile(const QString& path, QString* error) const {
  if (!root_) {
    if (error) *error = QStringLiteral("no template loaded");
    return false;
  }
  const QByteArray bytes = compressed_ ? Compress(save()) : save();
  if (bytes.isEmpty() ||
      !WriteFileAtomic(path.toStdString(), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
    if (error) *error = QStringLiteral("cannot write %1").arg(path);
    return false;
  }
  return true;
}

std::vector<ReportObject*> ReportTemplate::pages() const {
  std::vector<ReportObject*> out;
  if (!root_) return out;
  for (const auto& c : root_->children())
    if (IsPageClass(c->className())) out.push_back(c.get());
  return out;
}

ReportObject* ReportTemplate::findObject(const QString& name) const {
  if (!root_ || name.isEmpty()) return nullptr;
  ReportObject* found = nullptr;
  root_->forEach([&](ReportObject& o) {
    if (!found && o.name().compare(name, Qt::CaseInsensitive) == 0) found = &o;
  });
  return found;
}

bool IsPageClass(const QString& className) { return className == u"TfrxReportPage" || className == u"TfrxDMPPage"; }

QString ReportTemplate::reportName() const {
  return root_ ? root_->property(QStringLiteral("ReportOptions.Name")) : QString();
}

QString ReportTemplate::InvalidMessage(bool chinese) {
  return chinese ? QString::fromUtf8("报表模板文件无效") : QStringLiteral("Invalid report template file");
}

QVector<double> ParseSemicolonList(const QString& list) {
  QVector<double> out;
  const QStringList items = list.split(QLatin1Char(';'));
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QString t = items[i].trimmed();
    if (t.isEmpty() && i == items.size() - 1) break;  // after the last ";"
    const std::optional<double> v = ParseReportNumber(t);
    out.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
  }
  return out;
}

QColor ColourFromTColor(const QString& value, const QColor& fallback) {
  const QString t = value.trimmed();
  if (t.isEmpty()) return fallback;
  bool ok = false;
  qlonglong n = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
  if (!ok) {
    if (t == u"clNone" || t == u"clDefault") return {};
    const QColor named(t.startsWith(u"cl") ? t.mid(2) : t);
    return named.isValid() ? named : fallback;
  }
  const quint32 v = static_cast<quint32>(n);
  if (v == 0x1FFFFFFFu || v == 0x20000000u) return {};  // clNone, clDefault
  if (v & 0x80000000u) {
    // System colours: the window and button faces white or grey, every text colour black.
    switch (v & 0xFF) {
      case 5:  // clWindow
        return Qt::white;
      case 15:  // clBtnFace
        return QColor(240, 240, 240);
      default: return Qt::black;
    }
  }
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

QString TColorOf(const QColor& c) {
  if (!c.isValid() || c.alpha() == 0) return QStringLiteral("536870911");  // clNone
  return QString::number(static_cast<quint32>(c.red()) | static_cast<quint32>(c.green()) << 8 |
                         static_cast<quint32>(c.blue()) << 16);
}

}  // namespace kqb::ui::report
