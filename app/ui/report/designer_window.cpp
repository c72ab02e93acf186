#include "app/ui/report/designer_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/report/extra_objects.h"
#include "app/ui/report/prepared_report.h"
#include "app/ui/report/report_layout.h"

namespace kqb::ui::report {

namespace {

constexpr double kHandle = 6;  // the resize handle's side, pixels
constexpr std::size_t kUndoDepth = 200;

struct Kind {
  const char* cls;
  const char* base;
  const char* button;
};
const Kind kViewKinds[] = {{"TfrxMemoView", "Memo", "Memo"},
                           {"TfrxPictureView", "Picture", "Picture"},
                           {"TfrxLineView", "Line", "Line"},
                           {"TfrxShapeView", "Shape", "Shape"},
                           {"TfrxChartView", "Chart", "Chart"},
                           {"TfrxBarCodeView", "BarCode", "Bar code"},
                           {"TfrxCheckBoxView", "CheckBox", "Check box"},
                           {"TfrxRichView", "Rich", "Rich text"}};
const char* const kBandKinds[] = {"TfrxReportTitle",   "TfrxPageHeader", "TfrxMasterData", "TfrxPageFooter",
                                  "TfrxReportSummary", "TfrxHeader",     "TfrxFooter",     "TfrxChild"};

QString BaseNameOf(const QString& cls) {
  for (const Kind& k : kViewKinds)
    if (cls == QLatin1String(k.cls)) return QString::fromLatin1(k.base);
  return cls.startsWith(QLatin1String("Tfrx")) ? cls.mid(4) : cls;
}

bool UsableName(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
  return re.match(name).hasMatch();
}

// The defaults a new view starts with.
void InitialiseView(ReportObject& o) {
  const QString c = o.className();
  auto size = [&](double w, double h) {
    o.setNumber(QStringLiteral("Width"), w);
    o.setNumber(QStringLiteral("Height"), h);
  };
  if (c == u"TfrxMemoView") {
    size(96, 24);
    o.setProperty(QStringLiteral("Font.Name"), QStringLiteral("Arial"));
    o.setProperty(QStringLiteral("Font.Height"), QStringLiteral("-13"));
    o.setText(o.name());
  } else if (c == u"TfrxLineView") {
    size(96, 0);
  } else if (c == u"TfrxShapeView") {
    size(96, 48);
    o.setProperty(QStringLiteral("Shape"), QStringLiteral("skRectangle"));
  } else if (c == u"TfrxChartView") {
    size(320, 160);
    o.setSeriesSource(QStringLiteral("400;500;600;700;"), QStringLiteral("10;80;40;20;"));
  } else if (c == u"TfrxBarCodeView") {
    size(160, 64);
    o.setProperty(QStringLiteral("BarType"), QStringLiteral("bcCode128"));
    o.setText(QStringLiteral("12345678"));
  } else if (c == u"TfrxCheckBoxView") {
    size(24, 24);
    o.setProperty(QStringLiteral("Checked"), QStringLiteral("True"));
    o.setProperty(QStringLiteral("CheckStyle"), QStringLiteral("csCross"));
  } else if (c == u"TfrxRichView") {
    size(200, 48);
    RichParagraph p;
    p.runs.push_back(RichRun{QStringLiteral("Rich text"), true});
    SetRtf(o, WriteRtf({p}));
  } else {
    size(96, 96);
  }
}

// The text the inspector shows: a rich view's without its formatting.
QString TextOf(const ReportObject& o) {
  if (o.className() != u"TfrxRichView") return o.text();
  QStringList lines;
  for (const RichParagraph& p : ParseRtf(RtfOf(o))) {
    QString line;
    for (const RichRun& r : p.runs) line += r.text;
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

// New plain text in the format of the old text's first run and paragraph.
RichText WithPlainText(const RichText& old, const QString& text) {
  RichParagraph first = old.empty() ? RichParagraph{} : old.front();
  RichRun format = first.runs.empty() ? RichRun{} : first.runs.front();
  RichText out;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    RichParagraph p;
    p.align = first.align;
    format.text = line;
    if (!line.isEmpty()) p.runs.push_back(format);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

DesignerWindow::DesignerWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Designer"));
  resize(1100, 700);  // whole, with its title bar, on a 1366 x 768 station screen with a task bar
  prompts_.saveFile = [](const QString& suggested, QWidget* p) {
    return QFileDialog::getSaveFileName(p, QString(), suggested, QStringLiteral("Report (*.fr3)"));
  };
  prompts_.confirm = [](const QString& q, QWidget* p) {
    return QMessageBox::question(p, QStringLiteral("Designer"), q) == QMessageBox::Yes;
  };
  prompts_.error = [](const QString& t, QWidget* p) { QMessageBox::warning(p, QStringLiteral("Designer"), t); };
  buildUi();
}

DesignerWindow::~DesignerWindow() = default;

void DesignerWindow::setPrompts(Prompts p) {
  if (p.saveFile) prompts_.saveFile = std::move(p.saveFile);
  if (p.confirm) prompts_.confirm = std::move(p.confirm);
  if (p.error) prompts_.error = std::move(p.error);
  if (p.preview) prompts_.preview = std::move(p.preview);
  if (QAction* a = action(QStringLiteral("actionPreview"))) a->setEnabled(static_cast<bool>(prompts_.preview));
}

void DesignerWindow::buildUi() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  layout->addWidget(bar);
  auto add = [&](const char* name, const QString& text, QKeySequence key, std::function<void()> f) {
    QAction* a = bar->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, std::move(f));
    return a;
  };
  add("actionSave", QStringLiteral("Save"), QKeySequence::Save, [this] { save(); });
  add("actionPreview", QStringLiteral("Preview"), QKeySequence(), [this] { preview(); })->setEnabled(false);
  bar->addSeparator();
  add("actionUndo", QStringLiteral("Undo"), QKeySequence::Undo, [this] { undo(); });
  add("actionRedo", QStringLiteral("Redo"), QKeySequence::Redo, [this] { redo(); });
  add("actionDelete", QStringLiteral("Delete"), QKeySequence(), [this] { deleteSelected(); });
  bar->addSeparator();
  for (const Kind& k : kViewKinds) {
    const QString cls = QString::fromLatin1(k.cls);
    add(("action" + QByteArray(k.base)).constData(), QString::fromLatin1(k.button), QKeySequence(),
        [this, cls] { addObject(cls); });
  }
  bar->addSeparator();
  bandKind_ = new QComboBox(bar);
  for (const char* b : kBandKinds) bandKind_->addItem(QString::fromLatin1(b).mid(4), QString::fromLatin1(b));
  bar->addWidget(bandKind_);
  add("actionAddBand", QStringLiteral("Add band"), QKeySequence(),
      [this] { addBand(bandKind_->currentData().toString()); });
  pageBox_ = new QComboBox(bar);
  pageBox_->setObjectName(QStringLiteral("pageBox"));
  bar->addWidget(pageBox_);
  connect(pageBox_, &QComboBox::activated, this, [this](int i) { setPageIndex(i); });

  auto* body = new QHBoxLayout;
  layout->addLayout(body, 1);
  scroll_ = new QScrollArea(this);
  canvas_ = new DesignCanvas(this);
  scroll_->setWidget(canvas_);
  scroll_->setBackgroundRole(QPalette::Dark);
  body->addWidget(scroll_, 1);

  auto* inspector = new QWidget(this);
  inspector->setObjectName(QStringLiteral("inspector"));
  inspector->setFixedWidth(280);
  auto* form = new QFormLayout(inspector);
  nameEdit_ = new QLineEdit(inspector);
  nameEdit_->setObjectName(QStringLiteral("inspectName"));
  form->addRow(QStringLiteral("Name"), nameEdit_);
  // Each box gives its property's text; a box left as it was loaded writes nothing (leaving a box fires its
  // editing signal whether or not anything was typed, and a box shows a value rounded).
  auto field = [this](const QString& key, std::function<QString()> value) {
    inspectorFields_.emplace_back(key, std::move(value));
    return [this, key] { inspectorEdited(key); };
  };
  connect(nameEdit_, &QLineEdit::editingFinished, this,
          field(QStringLiteral("Name"), [this] { return nameEdit_->text(); }));
  auto number = [&, field](const char* key, QDoubleSpinBox*& box, double min) {
    box = new QDoubleSpinBox(inspector);
    box->setObjectName(QStringLiteral("inspect") + QString::fromLatin1(key));
    box->setRange(min, 10000);
    box->setDecimals(2);
    form->addRow(QString::fromLatin1(key), box);
    const QString k = QString::fromLatin1(key);
    connect(box, &QDoubleSpinBox::editingFinished, this,
            field(k, [box] { return QString::number(box->value(), 'g', 10); }));
  };
  number("Left", left_, -10000);
  number("Top", top_, -10000);
  number("Width", width_, 0);
  number("Height", height_, 0);
  fontName_ = new QLineEdit(inspector);
  fontName_->setObjectName(QStringLiteral("inspectFontName"));
  form->addRow(QStringLiteral("Font"), fontName_);
  connect(fontName_, &QLineEdit::editingFinished, this,
          field(QStringLiteral("Font.Name"), [this] { return fontName_->text(); }));
  fontSize_ = new QSpinBox(inspector);
  fontSize_->setObjectName(QStringLiteral("inspectFontSize"));
  fontSize_->setRange(1, 400);
  form->addRow(QStringLiteral("Size (pt)"), fontSize_);
  connect(fontSize_, &QSpinBox::editingFinished, this, field(QStringLiteral("Font.Height"), [this] {
            return QString::number(-std::lround(fontSize_->value() * 96.0 / 72.0));
          }));
  bold_ = new QCheckBox(QStringLiteral("Bold"), inspector);
  italic_ = new QCheckBox(QStringLiteral("Italic"), inspector);
  bold_->setObjectName(QStringLiteral("inspectBold"));
  italic_->setObjectName(QStringLiteral("inspectItalic"));
  auto* styles = new QHBoxLayout;
  styles->addWidget(bold_);
  styles->addWidget(italic_);
  form->addRow(QString(), styles);
  // Bold and italic are the low two bits of the style; underline and strike-out stay as they were.
  auto style = field(QStringLiteral("Font.Style"), [this] {
    const ReportObject* o = selected();
    const int kept = (o ? o->property(QStringLiteral("Font.Style")).toInt() : 0) & ~3;
    return QString::number(kept | (bold_->isChecked() ? 1 : 0) | (italic_->isChecked() ? 2 : 0));
  });
  connect(bold_, &QCheckBox::clicked, this, style);
  connect(italic_, &QCheckBox::clicked, this, style);
  frameTyp_ = new QSpinBox(inspector);
  frameTyp_->setObjectName(QStringLiteral("inspectFrame"));
  frameTyp_->setRange(0, 15);
  frameTyp_->setToolTip(QStringLiteral("1 left, 2 right, 4 top, 8 bottom; 15 all"));
  form->addRow(QStringLiteral("Frame"), frameTyp_);
  connect(frameTyp_, &QSpinBox::editingFinished, this,
          field(QStringLiteral("Frame.Typ"), [this] { return QString::number(frameTyp_->value()); }));
  fill_ = new QLineEdit(inspector);
  fill_->setObjectName(QStringLiteral("inspectFill"));
  fill_->setPlaceholderText(QStringLiteral("#rrggbb or none"));
  form->addRow(QStringLiteral("Fill"), fill_);
  connect(fill_, &QLineEdit::editingFinished, this, field(QStringLiteral("Color"), [this] {
            const QColor c(fill_->text().trimmed());
            return c.isValid() ? TColorOf(c) : QStringLiteral("clNone");
          }));
  hAlign_ = new QComboBox(inspector);
  hAlign_->setObjectName(QStringLiteral("inspectHAlign"));
  for (const char* a : {"haLeft", "haCenter", "haRight", "haBlock"})
    hAlign_->addItem(QString::fromLatin1(a).mid(2), QString::fromLatin1(a));
  form->addRow(QStringLiteral("Alignment"), hAlign_);
  connect(hAlign_, &QComboBox::activated, this,
          field(QStringLiteral("HAlign"), [this] { return hAlign_->currentData().toString(); }));
  text_ = new QPlainTextEdit(inspector);
  text_->setObjectName(QStringLiteral("inspectText"));
  form->addRow(QStringLiteral("Text"), text_);
  auto* applyText = new QAction(QStringLiteral("Apply text"), this);
  applyText->setObjectName(QStringLiteral("actionApplyText"));
  connect(applyText, &QAction::triggered, this, field(QStringLiteral("Text"), [this] { return text_->toPlainText(); }));
  bar->addAction(applyText);
  body->addWidget(inspector);
  refresh();
}

QAction* DesignerWindow::action(const QString& name) const { return findChild<QAction*>(name); }

bool DesignerWindow::openFile(const QString& path, QString* error) {
  ReportTemplate t;
  if (!t.loadFile(path, error)) return false;
  return setTemplateData(t.save(), path, error) && (tpl_.setCompressed(t.compressed()), true);
}

bool DesignerWindow::setTemplateData(const QByteArray& bytes, const QString& path, QString* error) {
  if (!tpl_.load(bytes, error)) return false;
  path_ = path;
  undo_.clear();
  redo_.clear();
  modified_ = false;
  page_ = 0;
  selectedName_.clear();
  setWindowTitle(QStringLiteral("Designer - %1").arg(path.isEmpty() ? tpl_.reportName() : QFileInfo(path).fileName()));
  refresh();
  return true;
}

ReportObject* DesignerWindow::currentPage() const {
  const auto pages = tpl_.pages();
  return page_ >= 0 && page_ < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(page_)] : nullptr;
}

void DesignerWindow::setPageIndex(int page) {
  if (page < 0 || page >= static_cast<int>(tpl_.pages().size())) return;
  page_ = page;
  selectedName_.clear();
  refresh();
}

ReportObject* DesignerWindow::selected() const {
  ReportObject* page = currentPage();
  if (!page || selectedName_.isEmpty()) return nullptr;
  ReportObject* found = nullptr;
  page->forEach([&](ReportObject& o) {
    if (!found && &o != page && o.name().compare(selectedName_, Qt::CaseInsensitive) == 0) found = &o;
  });
  return found;
}

void DesignerWindow::select(ReportObject* o) {
  selectedName_ = o ? o->name() : QString();
  loadInspector();
  canvas_->update();
}

std::vector<ReportObject*> DesignerWindow::bandsOf(const ReportObject& page) const {
  std::vector<ReportObject*> out;
  for (const auto& c : page.children())
    if (IsBandClass(c->className())) out.push_back(c.get());
  return out;
}

ReportObject* DesignerWindow::bandOf(ReportObject* o) const {
  for (; o; o = o->parent())
    if (IsBandClass(o->className())) return o;
  return nullptr;
}

QRectF DesignerWindow::pageRectOf(const ReportObject& o) const {
  const ReportObject* page = currentPage();
  if (!page) return {};
  const PageSetup ps = PageSetupOf(*page);
  const double ml = ps.marginLeftMm * kPixelsPerMm, mt = ps.marginTopMm * kPixelsPerMm;
  const double printable = (ps.sizeMm.width() - ps.marginLeftMm - ps.marginRightMm) * kPixelsPerMm;
  auto num = [](const ReportObject& x, const char* k) { return x.number(QString::fromLatin1(k)); };
  if (IsBandClass(o.className()))
    return QRectF(ml + num(o, "Left"), mt + num(o, "Top"), printable, std::max(0.0, num(o, "Height")));
  const ReportObject* band = nullptr;
  for (const ReportObject* p = o.parent(); p && !band; p = p->parent())
    if (IsBandClass(p->className())) band = p;
  const QPointF origin = band ? pageRectOf(*band).topLeft() : QPointF(ml, mt);
  return QRectF(origin.x() + num(o, "Left"), origin.y() + num(o, "Top"), num(o, "Width"), num(o, "Height"));
}

ReportObject* DesignerWindow::objectAt(QPointF px) const {
  ReportObject* page = currentPage();
  if (!page) return nullptr;
  const auto bands = bandsOf(*page);
  // Views first (the last drawn is on top), then the bands.
  for (auto b = bands.rbegin(); b != bands.rend(); ++b)
    for (auto c = (*b)->children().rbegin(); c != (*b)->children().rend(); ++c)
      if (pageRectOf(**c).normalized().adjusted(-2, -2, 2, 2).contains(px)) return c->get();
  for (auto b = bands.rbegin(); b != bands.rend(); ++b)
    if (pageRectOf(**b).contains(px)) return *b;
  return nullptr;
}

double DesignerWindow::snap(double v) const { return std::round(v / grid_) * grid_; }

QString DesignerWindow::uniqueName(const QString& cls) const {
  const QString base = BaseNameOf(cls);
  for (int i = 1;; ++i) {
    const QString n = base + QString::number(i);
    if (!tpl_.findObject(n)) return n;
  }
}

void DesignerWindow::checkpoint() {
  undo_.emplace_back(tpl_.save(), selectedName_);
  if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  redo_.clear();
}

void DesignerWindow::edited() {
  modified_ = true;
  refresh();
  emit changed();
}

void DesignerWindow::restore(const QByteArray& state, const QString& selectedName) {
  const bool compressed = tpl_.compressed();
  tpl_.load(state);
  tpl_.setCompressed(compressed);
  selectedName_ = selectedName;
  page_ = std::min(page_, std::max(0, static_cast<int>(tpl_.pages().size()) - 1));
  edited();
}

void DesignerWindow::undo() {
  if (undo_.empty()) return;
  redo_.emplace_back(tpl_.save(), selectedName_);
  auto [state, sel] = std::move(undo_.back());
  undo_.pop_back();
  restore(state, sel);
}

void DesignerWindow::redo() {
  if (redo_.empty()) return;
  undo_.emplace_back(tpl_.save(), selectedName_);
  auto [state, sel] = std::move(redo_.back());
  redo_.pop_back();
  restore(state, sel);
}

void DesignerWindow::PlaceInFreeSpace(ReportObject& band, ReportObject& o) const {
  // The first place on the grid, row by row, where the new view covers none of the band's views; below them all
  // (the band grown to hold it) when the band has no such place.
  const double step = std::max(1.0, grid_);
  const double w = std::max(1.0, o.number(QStringLiteral("Width"))),
               h = std::max(1.0, o.number(QStringLiteral("Height")));
  const double bandWidth = band.number(QStringLiteral("Width"), 718),
               bandHeight = band.number(QStringLiteral("Height"));
  std::vector<QRectF> taken;
  double bottom = 0;
  for (const auto& c : band.children()) {
    // A line has no height: it still takes its row.
    const QRectF r(c->number(QStringLiteral("Left")), c->number(QStringLiteral("Top")),
                   std::max(1.0, c->number(QStringLiteral("Width"))),
                   std::max(1.0, c->number(QStringLiteral("Height"))));
    taken.push_back(r);
    bottom = std::max(bottom, r.bottom());
  }
  auto free = [&](const QRectF& r) {
    return std::none_of(taken.begin(), taken.end(), [&](const QRectF& t) { return t.intersects(r); });
  };
  for (double y = 0; y + h <= bandHeight + 1e-9; y += step)
    for (double x = 0; x + w <= std::max(bandWidth, w) + 1e-9; x += step)
      if (free(QRectF(x, y, w, h))) {
        o.setNumber(QStringLiteral("Left"), x);
        o.setNumber(QStringLiteral("Top"), y);
        return;
      }
  const double top = taken.empty() ? 0 : snap(bottom + step);
  o.setNumber(QStringLiteral("Left"), 0);
  o.setNumber(QStringLiteral("Top"), top);
  if (top + h > bandHeight) band.setNumber(QStringLiteral("Height"), top + h);
}

ReportObject* DesignerWindow::addObject(const QString& cls) {
  ReportObject* page = currentPage();
  if (!page) return nullptr;
  ReportObject* band = bandOf(selected());
  if (!band) {
    const auto bands = bandsOf(*page);
    if (bands.empty()) {
      prompts_.error(QStringLiteral("The page has no band to put the object in: add a band first."), this);
      return nullptr;
    }
    band = bands.front();
  }
  checkpoint();
  auto o = std::make_unique<ReportObject>(cls);
  o->setProperty(QStringLiteral("Name"), uniqueName(cls));
  o->setNumber(QStringLiteral("Left"), 0);
  o->setNumber(QStringLiteral("Top"), 0);
  InitialiseView(*o);
  PlaceInFreeSpace(*band, *o);
  ReportObject* raw = band->addChild(std::move(o));
  selectedName_ = raw->name();
  edited();
  return raw;
}

bool DesignerWindow::deleteSelected() {
  ReportObject* o = selected();
  if (!o || !o->parent()) return false;
  if (filled_.contains(o->name(), Qt::CaseInsensitive) &&
      !prompts_.confirm(
          QStringLiteral("\"%1\" is filled in by the program for every report. Delete it anyway?").arg(o->name()),
          this))
    return false;
  checkpoint();
  o->parent()->takeChild(o);
  selectedName_.clear();
  edited();
  return true;
}

ReportObject* DesignerWindow::addBand(const QString& cls) {
  ReportObject* page = currentPage();
  if (!page || !IsBandClass(cls)) return nullptr;
  checkpoint();
  double bottom = 0;
  for (const ReportObject* b : bandsOf(*page))
    bottom = std::max(bottom, b->number(QStringLiteral("Top")) + b->number(QStringLiteral("Height")));
  auto band = std::make_unique<ReportObject>(cls);
  band->setProperty(QStringLiteral("Name"), uniqueName(cls));
  band->setNumber(QStringLiteral("Left"), 0);
  band->setNumber(QStringLiteral("Top"), snap(bottom + 2 * grid_));
  band->setNumber(QStringLiteral("Width"), pageRectOf(*page).width());
  band->setNumber(QStringLiteral("Height"), 40);
  ReportObject* raw = page->addChild(std::move(band));
  raw->setNumber(QStringLiteral("Width"), pageRectOf(*raw).width());
  selectedName_ = raw->name();
  edited();
  return raw;
}

bool DesignerWindow::moveSelected(double dx, double dy) {
  ReportObject* o = selected();
  if (o && IsBandClass(o->className())) dx = 0;
  if (!o || (dx == 0 && dy == 0)) return false;
  checkpoint();
  o->setNumber(QStringLiteral("Left"), snap(o->number(QStringLiteral("Left")) + dx));
  o->setNumber(QStringLiteral("Top"), snap(o->number(QStringLiteral("Top")) + dy));
  edited();
  return true;
}

bool DesignerWindow::resizeSelected(double dw, double dh) {
  ReportObject* o = selected();
  if (o && IsBandClass(o->className())) dw = 0;
  if (!o || (dw == 0 && dh == 0)) return false;
  checkpoint();
  const bool line = o->className() == u"TfrxLineView";
  o->setNumber(QStringLiteral("Width"), std::max(line ? 0.0 : grid_, snap(o->number(QStringLiteral("Width")) + dw)));
  o->setNumber(QStringLiteral("Height"), std::max(line ? 0.0 : grid_, snap(o->number(QStringLiteral("Height")) + dh)));
  edited();
  return true;
}

bool DesignerWindow::setSelectedProperty(const QString& key, const QString& value) {
  if (key == u"Name") return renameSelected(value);
  ReportObject* o = selected();
  if (!o) return false;
  const QString old = key == u"Text" ? TextOf(*o) : o->property(key);
  if (old == value && (key == u"Text" || o->hasProperty(key))) return false;
  checkpoint();
  if (key == u"Text" && o->className() == u"TfrxRichView")
    SetRtf(*o, WriteRtf(WithPlainText(ParseRtf(RtfOf(*o)), value)));
  else if (key == u"Text") o->setText(value);
  else o->setProperty(key, value);
  edited();
  return true;
}

bool DesignerWindow::renameSelected(const QString& wanted) {
  ReportObject* o = selected();
  const QString name = wanted.trimmed();
  if (!o || name == o->name()) return false;
  if (!UsableName(name)) {
    prompts_.error(
        QStringLiteral("\"%1\" is not a usable object name: letters, digits and \"_\", not starting with a digit.")
            .arg(name),
        this);
    loadInspector();
    return false;
  }
  if (ReportObject* other = tpl_.findObject(name); other && other != o) {
    prompts_.error(QStringLiteral("Another object is already named \"%1\".").arg(name), this);
    loadInspector();
    return false;
  }
  if (filled_.contains(o->name(), Qt::CaseInsensitive) &&
      !prompts_.confirm(QStringLiteral("The program fills \"%1\" in every report; under another name it is no longer "
                                       "filled. Rename it anyway?")
                            .arg(o->name()),
                        this)) {
    loadInspector();
    return false;
  }
  checkpoint();
  o->setProperty(QStringLiteral("Name"), name);
  selectedName_ = name;
  edited();
  return true;
}

bool DesignerWindow::saveAs(const QString& path, QString* error) {
  if (!tpl_.saveFile(path, error)) return false;
  path_ = path;
  modified_ = false;
  return true;
}

bool DesignerWindow::save() {
  QString path = path_;
  if (path.isEmpty()) path = prompts_.saveFile(QStringLiteral("report.fr3"), this);
  if (path.isEmpty()) return false;
  QString why;
  if (!saveAs(path, &why)) {
    prompts_.error(QStringLiteral("The template was not saved: %1").arg(why), this);
    return false;
  }
  return true;
}

void DesignerWindow::done(int result) {
  if (modified_ && prompts_.confirm(QStringLiteral("The template has changes that are not saved. Save them?"), this))
    save();
  QDialog::done(result);
}

void DesignerWindow::preview() {
  if (prompts_.preview && !tpl_.isEmpty()) prompts_.preview(tpl_, this);
}

void DesignerWindow::mousePressAt(QPointF px) {
  drag_ = Drag::None;
  dragMoved_ = false;
  ReportObject* sel = selected();
  if (sel && !IsBandClass(sel->className())) {
    const QRectF r = pageRectOf(*sel);
    if (QRectF(r.bottomRight() - QPointF(kHandle, kHandle), QSizeF(2 * kHandle, 2 * kHandle)).contains(px)) {
      drag_ = Drag::Resize;
      dragStart_ = px;
      dragRect_ = QRectF(sel->number(QStringLiteral("Left")), sel->number(QStringLiteral("Top")),
                         sel->number(QStringLiteral("Width")), sel->number(QStringLiteral("Height")));
      return;
    }
  }
  ReportObject* hit = objectAt(px);
  select(hit);
  if (hit) {
    drag_ = Drag::Move;
    dragStart_ = px;
    dragRect_ = QRectF(hit->number(QStringLiteral("Left")), hit->number(QStringLiteral("Top")),
                       hit->number(QStringLiteral("Width")), hit->number(QStringLiteral("Height")));
  }
}

void DesignerWindow::mouseDragTo(QPointF px) {
  ReportObject* o = selected();
  if (drag_ == Drag::None || !o) return;
  const QPointF d = px - dragStart_;
  if (!dragMoved_) {
    if (std::abs(d.x()) < 2 && std::abs(d.y()) < 2) return;  // a click, not a drag
    checkpoint();
    dragMoved_ = true;
  }
  if (drag_ == Drag::Move) {
    o->setNumber(QStringLiteral("Left"),
                 IsBandClass(o->className()) ? dragRect_.left() : snap(dragRect_.left() + d.x()));
    o->setNumber(QStringLiteral("Top"), snap(dragRect_.top() + d.y()));
  } else {
    const double min = o->className() == u"TfrxLineView" ? 0 : grid_;
    o->setNumber(QStringLiteral("Width"), std::max(min, snap(dragRect_.width() + d.x())));
    o->setNumber(QStringLiteral("Height"), std::max(min, snap(dragRect_.height() + d.y())));
  }
  modified_ = true;
  loadInspector();
  canvas_->update();
}

void DesignerWindow::mouseRelease() {
  if (dragMoved_) edited();
  drag_ = Drag::None;
  dragMoved_ = false;
}

bool DesignerWindow::editKey(int key, Qt::KeyboardModifiers modifiers) {
  double dx = 0, dy = 0;
  switch (key) {
    case Qt::Key_Left: dx = -grid_; break;
    case Qt::Key_Right: dx = grid_; break;
    case Qt::Key_Up: dy = -grid_; break;
    case Qt::Key_Down: dy = grid_; break;
    case Qt::Key_Delete: return deleteSelected();
    default: return false;
  }
  if (!selected()) return false;
  if (modifiers & Qt::ShiftModifier) resizeSelected(dx, dy);
  else moveSelected(dx, dy);
  return true;  // a band's sideways step does nothing, but the key is still the designer's
}

void DesignerWindow::keyPressEvent(QKeyEvent* e) {
  if (!editKey(e->key(), e->modifiers())) QDialog::keyPressEvent(e);
}

void DesignerWindow::refresh() {
  if (pageBox_) {
    pageBox_->clear();
    for (const ReportObject* p : tpl_.pages()) pageBox_->addItem(p->name());
    pageBox_->setCurrentIndex(page_);
  }
  if (QAction* a = action(QStringLiteral("actionUndo"))) a->setEnabled(canUndo());
  if (QAction* a = action(QStringLiteral("actionRedo"))) a->setEnabled(canRedo());
  if (canvas_) {
    canvas_->resize(canvas_->sizeHint());
    canvas_->update();
  }
  loadInspector();
}

void DesignerWindow::loadInspector() {
  if (!nameEdit_) return;
  const ReportObject* o = selected();
  loading_ = true;
  for (QWidget* w : std::initializer_list<QWidget*>{nameEdit_, left_, top_, width_, height_, fontName_, fontSize_,
                                                    bold_, italic_, frameTyp_, fill_, hAlign_, text_})
    w->setEnabled(o != nullptr);
  if (o) {
    nameEdit_->setText(o->name());
    left_->setValue(o->number(QStringLiteral("Left")));
    top_->setValue(o->number(QStringLiteral("Top")));
    width_->setValue(o->number(QStringLiteral("Width")));
    height_->setValue(o->number(QStringLiteral("Height")));
    const PreparedFont f = FontOfObject(*o);
    fontName_->setText(f.family);
    fontSize_->setValue(static_cast<int>(std::lround(f.sizePt)));
    bold_->setChecked(f.bold);
    italic_->setChecked(f.italic);
    frameTyp_->setValue(o->property(QStringLiteral("Frame.Typ")).toInt());
    const QColor fill = ColourFromTColor(o->property(QStringLiteral("Color")), QColor());
    fill_->setText(fill.isValid() ? fill.name() : QString());
    const int a = hAlign_->findData(o->property(QStringLiteral("HAlign"), QStringLiteral("haLeft")));
    hAlign_->setCurrentIndex(std::max(0, a));
    text_->setPlainText(TextOf(*o));
  } else {
    nameEdit_->clear();
    text_->clear();
  }
  shown_.clear();
  if (o)
    for (const auto& [key, value] : inspectorFields_) shown_[key] = value();
  loading_ = false;
}

void DesignerWindow::inspectorEdited(const QString& key) {
  if (loading_ || !selected()) return;
  const auto f =
      std::find_if(inspectorFields_.begin(), inspectorFields_.end(), [&](const auto& e) { return e.first == key; });
  if (f == inspectorFields_.end()) return;
  const QString value = f->second();
  if (const auto at = shown_.find(key); at != shown_.end() && at->second == value) return;  // nothing typed
  setSelectedProperty(key, value);
}

// ------------------------------------------------------------------------------------------------ canvas

DesignCanvas::DesignCanvas(DesignerWindow* designer) : QWidget(nullptr), designer_(designer) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
}

QSize DesignCanvas::sizeHint() const {
  const ReportObject* page = designer_->currentPage();
  const PageSetup ps = page ? PageSetupOf(*page) : PageSetup{};
  return QSize(static_cast<int>(std::ceil(ps.sizeMm.width() * kPixelsPerMm)),
               static_cast<int>(std::ceil(ps.sizeMm.height() * kPixelsPerMm)));
}

void DesignCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().dark());
  const ReportObject* page = designer_->currentPage();
  if (!page) return;
  PreparedPage drawn;
  const PageSetup ps = PageSetupOf(*page);
  drawn.sizeMm = ps.sizeMm;
  std::vector<const ReportObject*> bands;
  for (const auto& c : page->children())
    if (IsBandClass(c->className())) bands.push_back(c.get());
  for (const ReportObject* b : bands)
    for (const auto& v : b->children()) {
      const QRectF r = designer_->pageRectOf(*v);
      DrawObject(*v, QRectF(r.topLeft() / kPixelsPerMm, r.size() / kPixelsPerMm), drawn.items);
    }
  const QSize size = sizeHint();
  PaintPage(p, drawn, QRectF(0, 0, size.width(), size.height()));
  QFont small = font();
  small.setPixelSize(10);
  p.setFont(small);
  for (const ReportObject* b : bands) {
    const QRectF r = designer_->pageRectOf(*b);
    QPen pen(QColor(120, 120, 200));
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.drawText(r.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("%1: %2").arg(b->className().mid(4), b->name()));
  }
  if (const ReportObject* s = designer_->selected()) {
    const QRectF r = designer_->pageRectOf(*s).normalized();
    QPen pen(QColor(0, 90, 255));
    pen.setWidth(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    if (!IsBandClass(s->className()))
      p.fillRect(QRectF(r.bottomRight() - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle)),
                 QColor(0, 90, 255));
  }
}

void DesignCanvas::mousePressEvent(QMouseEvent* e) {
  setFocus();
  if (e->button() == Qt::LeftButton) designer_->mousePressAt(e->position());
}

void DesignCanvas::keyPressEvent(QKeyEvent* e) {
  if (designer_->editKey(e->key(), e->modifiers())) e->accept();
  else QWidget::keyPressEvent(e);  // ignored: the scroll area scrolls, the dialog sees the rest
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) designer_->mouseDragTo(e->position());
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) designer_->mouseRelease();
}

}  // namespace kqb::ui::report
