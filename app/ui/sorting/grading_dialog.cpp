#include "app/ui/sorting/grading_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/binning/bin_model.h"
#include "app/binning/bin_polygon.h"
#include "app/binning/range_bins.h"
#include "app/binning/sort_params_io.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/colour_chromaticity.h"
#include "app/ui/charts/colour_conversion.h"
#include "app/ui/charts/colour_matching.h"
#include "app/ui/common/input_dialog.h"
#include "app/ui/common/language_text.h"
#include "app/ui/sorting/grading_dialog_text.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::ui {

using namespace grading_text;

namespace {

const char* const kCornerDefaults[6][2] = {{"0.0000", "0.8000"}, {"0.0000", "0.0000"}, {"0.8000", "0.0000"},
                                           {"0.8000", "0.8000"}, {"0.8000", "0.8000"}, {"0.8000", "0.8000"}};
const char* const kCornerNames[6][2] = {{"Edit1", "Edit2"}, {"Edit3", "Edit4"},   {"Edit5", "Edit6"},
                                        {"Edit7", "Edit8"}, {"Edit13", "Edit12"}, {"Edit15", "Edit14"}};

// The original's edit masks ("0" a required digit) in Qt's notation ("9").
QString QtMask(const char* mask) {
  QString m = QString::fromLatin1(mask);
  m.replace(QLatin1Char('0'), QLatin1Char('9'));
  return m;
}

}  // namespace

std::vector<std::pair<QString, QString>> FlowListChromaticity(const QAbstractItemModel* lstdata) {
  std::vector<std::pair<QString, QString>> out;
  if (!lstdata) return out;
  int cx = -1, cy = -1;
  for (int c = 0; c < lstdata->columnCount(); ++c) {
    const QString h = lstdata->headerData(c, Qt::Horizontal).toString();
    if (cx < 0 && h == QLatin1String("CIE-x")) cx = c;
    if (cy < 0 && h == QLatin1String("CIE-y")) cy = c;
  }
  if (cx < 0 || cy < 0) return out;
  const int rows = lstdata->rowCount();
  out.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i)
    out.emplace_back(lstdata->index(i, cx).data().toString(), lstdata->index(i, cy).data().toString());
  return out;
}

std::array<int, 3> GamutPixelBytes(double x, double y) {
  float r = 0, g = 0, b = 0;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  XyzToRgb(fx, fy, 1.0f - fx - fy, DisplayPrimaries, r, g, b);
  r = ClampSingle(r, 0, 1);
  g = ClampSingle(g, 0, 1);
  b = ClampSingle(b, 0, 1);
  const float m = std::max({r, g, b});
  if (!(m > 0)) return {0, 0, 0};
  return {static_cast<int>(RoundHalfEven(255.0 * r / m)), static_cast<int>(RoundHalfEven(255.0 * g / m)),
          static_cast<int>(RoundHalfEven(255.0 * b / m))};
}

GradingDialog::GradingDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmfenji"));
  setWindowTitle(QStringLiteral("自动分级"));
  setModal(true);

  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left);
  Image1 = new ImageView(QSize(kGradingViewWidth, kGradingViewHeight), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setCursor(Qt::CrossCursor);
  Image1->setMouseTracking(true);
  Image1->installEventFilter(this);
  left->addWidget(Image1);
  Label5 = new QLabel(Image1);
  Label5->setObjectName(QStringLiteral("Label5"));
  Label5->setStyleSheet(QStringLiteral("background-color: yellow"));
  Label5->setGeometry(360, 14, 140, 16);

  // The groups in two columns beside the picture, so that the dialog stands whole on a 1366 x 768 screen.
  auto* right = new QVBoxLayout;
  top->addLayout(right);
  auto* farRight = new QVBoxLayout;
  top->addLayout(farRight);

  // ---- coordinate range ----
  groups_[0] = new QGroupBox(QStringLiteral("坐标范围"), this);
  {
    auto* g = new QGridLayout(groups_[0]);
    auto edit = [&](const char* name, const char* text) {
      auto* e = new QLineEdit(groups_[0]);
      e->setObjectName(QString::fromLatin1(name));
      e->setInputMask(QStringLiteral("9.99"));
      e->setMaxLength(4);
      e->setText(QString::fromLatin1(text));
      return e;
    };
    edtxmin = edit("edtxmin", "0.00");
    edtxmax = edit("edtxmax", "1.00");
    edtymin = edit("edtymin", "0.00");
    edtymax = edit("edtymax", "1.00");
    g->addWidget(new QLabel(QStringLiteral("xmin"), groups_[0]), 0, 0);
    g->addWidget(edtxmin, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("xmax"), groups_[0]), 0, 2);
    g->addWidget(edtxmax, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("ymin"), groups_[0]), 1, 0);
    g->addWidget(edtymin, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("ymax"), groups_[0]), 1, 2);
    g->addWidget(edtymax, 1, 3);
    cb1 = new QCheckBox(QStringLiteral("马蹄线"), groups_[0]);
    cb2 = new QCheckBox(QStringLiteral("色温线"), groups_[0]);
    cb3 = new QCheckBox(QStringLiteral("色品图"), groups_[0]);
    for (auto* c : {cb1, cb2, cb3}) c->setChecked(true);
    cb1->setObjectName(QStringLiteral("cb1"));
    cb2->setObjectName(QStringLiteral("cb2"));
    cb3->setObjectName(QStringLiteral("cb3"));
    g->addWidget(cb1, 2, 0, 1, 2);
    g->addWidget(cb2, 2, 2, 1, 2);
    g->addWidget(cb3, 3, 0, 1, 2);
    for (int i = 1; i <= 8; ++i) {
      BitBtn[i] = new QPushButton(this);
      BitBtn[i]->setObjectName(QStringLiteral("BitBtn%1").arg(i));
      BitBtn[i]->setAutoDefault(false);
    }
    BitBtn[1]->setText(QStringLiteral("重画坐标"));
    BitBtn[3]->setText(QStringLiteral("打靶预览"));
    g->addWidget(BitBtn[1], 4, 0, 1, 2);
    g->addWidget(BitBtn[3], 4, 2, 1, 2);
  }
  right->addWidget(groups_[0]);

  // ---- target ----
  groups_[3] = new QGroupBox(QStringLiteral("打靶"), this);
  {
    auto* g = new QGridLayout(groups_[3]);
    RadioButton1 = new QRadioButton(QStringLiteral("四边形"), groups_[3]);
    RadioButton2 = new QRadioButton(QStringLiteral("六边形"), groups_[3]);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton1->setChecked(true);
    g->addWidget(RadioButton1, 0, 0, 1, 2);
    g->addWidget(RadioButton2, 0, 2, 1, 2);
    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), this);
    for (int i = 0; i < 6; ++i) {
      for (int k = 0; k < 2; ++k) {
        auto* e = new QLineEdit(QString::fromLatin1(kCornerDefaults[i][k]), groups_[3]);
        e->setObjectName(QString::fromLatin1(kCornerNames[i][k]));
        e->setMaxLength(6);
        e->setValidator(validator);
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
        (k == 0 ? cornerX : cornerY)[static_cast<size_t>(i)] = e;
        g->addWidget(new QLabel(QStringLiteral("%1%2：").arg(k == 0 ? 'X' : 'Y').arg(i), groups_[3]), 1 + i, 2 * k);
        g->addWidget(e, 1 + i, 2 * k + 1);
      }
    }
  }
  right->addWidget(groups_[3]);

  // ---- XY classification ----
  groups_[1] = new QGroupBox(QStringLiteral("XY坐标分级设置"), this);
  {
    auto* g = new QGridLayout(groups_[1]);
    auto spin = [&](const char* name) {
      auto* s = new QSpinBox(groups_[1]);
      s->setObjectName(QString::fromLatin1(name));
      s->setRange(1, 30);
      s->setValue(5);
      return s;
    };
    spj2start = spin("spj2start");
    SpinEdit1 = spin("SpinEdit1");
    labels_[0] = new QLabel(QStringLiteral("X等分"), groups_[1]);
    labels_[1] = new QLabel(QStringLiteral("Y等分"), groups_[1]);
    g->addWidget(labels_[0], 0, 0);
    g->addWidget(spj2start, 0, 1);
    g->addWidget(labels_[1], 0, 2);
    g->addWidget(SpinEdit1, 0, 3);
    BitBtn[2]->setText(QStringLiteral("计算"));
    BitBtn[4]->setText(QStringLiteral("删除空集"));
    BitBtn[5]->setText(QStringLiteral("更新坐标分选参数"));
    BitBtn[6]->setText(QStringLiteral("参数编辑"));
    BitBtn[8]->setText(QStringLiteral("参数保存"));
    g->addWidget(BitBtn[2], 1, 0, 1, 2);
    g->addWidget(BitBtn[4], 1, 2, 1, 2);
    g->addWidget(BitBtn[5], 2, 0, 1, 4);
    g->addWidget(BitBtn[6], 3, 0, 1, 2);
    g->addWidget(BitBtn[8], 3, 2, 1, 2);
  }
  right->addStretch();
  farRight->addWidget(groups_[1]);

  // ---- range-bin generator ----
  groups_[2] = new QGroupBox(QStringLiteral("自动分级"), this);
  {
    auto* g = new QGridLayout(groups_[2]);
    ComboBox1 = new QComboBox(groups_[2]);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (const GeneratorEntry& e : GeneratorEntries()) ComboBox1->addItem(QString::fromUtf8(e.label));
    ComboBox2 = new QComboBox(groups_[2]);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItem(QStringLiteral("等差"));
    edit9 = new QLineEdit(groups_[2]);
    edit10 = new QLineEdit(groups_[2]);
    edit11 = new QLineEdit(groups_[2]);
    edit9->setObjectName(QStringLiteral("edit9"));
    edit10->setObjectName(QStringLiteral("edit10"));
    edit11->setObjectName(QStringLiteral("edit11"));
    const char* names[] = {"项目：", "方式：", "最小：", "公差：", "级数："};
    QWidget* fields[] = {ComboBox1, ComboBox2, edit9, edit10, edit11};
    for (int i = 0; i < 5; ++i) {
      labels_[2 + i] = new QLabel(QString::fromUtf8(names[i]), groups_[2]);
      g->addWidget(labels_[2 + i], i, 0);
      g->addWidget(fields[i], i, 1);
    }
    BitBtn[7]->setText(QStringLiteral("计算并刷新参数"));
    g->addWidget(BitBtn[7], 5, 0, 1, 2);
    connect(ComboBox1, qOverload<int>(&QComboBox::activated), this, [this] { ComboBox1Change(); });
  }
  farRight->addWidget(groups_[2]);
  farRight->addStretch();

  // ---- cell lists ----
  auto makeList = [&](const char* name) {
    auto* l = new QTreeWidget(this);
    l->setObjectName(QString::fromLatin1(name));
    QStringList cols{QStringLiteral("ID")};
    for (int i = 0; i < 6; ++i) cols << QStringLiteral("x%1").arg(i) << QStringLiteral("y%1").arg(i);
    l->setHeaderLabels(cols);
    l->setRootIsDecorated(false);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return l;
  };
  ListView1 = makeList("ListView1");
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->setMinimumHeight(100);  // a few rows under the picture at the least; the list scrolls
  left->addWidget(ListView1);
  ListView2 = makeList("ListView2");
  ListView2->hide();

  PopupMenu1 = new QMenu(this);
  N1 = PopupMenu1->addAction(QStringLiteral("显示坐标分选区域图"));
  N2 = PopupMenu1->addAction(QStringLiteral("删除分选参数"));
  N1->setObjectName(QStringLiteral("N1"));
  N2->setObjectName(QStringLiteral("N2"));
  connect(N1, &QAction::triggered, this, [this] { N1Click(); });
  connect(N2, &QAction::triggered, this, [this] { N2Click(); });
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    PopupMenu1Popup(false);
    PopupMenu1->exec(ListView1->viewport()->mapToGlobal(p));
  });
  connect(ListView1, &QTreeWidget::itemClicked, this, [this] { ListView1Click(); });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1DblClick(); });

  connect(BitBtn[1], &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn[2], &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn[3], &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(BitBtn[4], &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  connect(BitBtn[5], &QPushButton::clicked, this, [this] { BitBtn5Click(); });
  connect(BitBtn[6], &QPushButton::clicked, this, [this] { BitBtn6Click(); });
  connect(BitBtn[7], &QPushButton::clicked, this, [this] { BitBtn7Click(); });
  connect(BitBtn[8], &QPushButton::clicked, this, [this] { BitBtn8Click(); });
  connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
  connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });

  // Whole on a 1366 x 768 station screen with its task bar; a taller window gives the list more rows.
  const QSize hint = sizeHint();
  resize(hint.width(), std::min(hint.height(), 700));

  prompts_.confirm = [this](const QString& c, const QString& t) {
    return QMessageBox::question(this, c, t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  prompts_.warn = [this](const QString& c, const QString& t) { QMessageBox::warning(this, c, t); };
  prompts_.input = [](const QString& c, const QString& p, const QString& initial, QString& value) {
    return InputQueryValue(c, p, initial, value, 3);
  };
  prompts_.saveFile = [this](const QString& title, const QString& filter, const QString&) {
    return QFileDialog::getSaveFileName(this, title, QString::fromStdString(AppPath().string()), filter);
  };
}

void GradingDialog::Attach(Wiring w) { w_ = std::move(w); }

void GradingDialog::SetPrompts(Prompts p) {
  if (p.confirm) prompts_.confirm = std::move(p.confirm);
  if (p.warn) prompts_.warn = std::move(p.warn);
  if (p.input) prompts_.input = std::move(p.input);
  if (p.saveFile) prompts_.saveFile = std::move(p.saveFile);
}

int GradingDialog::Execute() { return exec(); }

std::filesystem::path GradingDialog::IniPath() const {
  return w_.iniPath.empty() ? AppPath() / "KQB7100.ini" : w_.iniPath;
}
TConfigPara& GradingDialog::Cfg() const { return w_.cfg ? *w_.cfg : ConfigPara; }
TCoordRange& GradingDialog::Range() const { return w_.range ? *w_.range : CoordRange; }
const TLanguageSet& GradingDialog::Lang() const { return w_.lang ? *w_.lang : LanguageSet; }
QString GradingDialog::T(const std::string TLanguageSet::*text) const { return LangText(Lang(), text); }
QString GradingDialog::Tip() const { return T(&TLanguageSet::TextTip); }
bool GradingDialog::English() const { return Cfg().Language == "English"; }
int GradingDialog::CornerCountNow() const { return CornerCount(Cfg().tempdb); }

GradingWindow GradingDialog::Window() const {
  const TCoordRange& r = Range();
  return {r.xmin, r.xmax, r.ymin, r.ymax};
}

void GradingDialog::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void GradingDialog::done(int r) {
  TestBusy.store(0);  // FormClose
  QDialog::done(r);
}

bool GradingDialog::eventFilter(QObject* o, QEvent* e) {
  if (o == Image1) {
    if (e->type() == QEvent::MouseMove) {
      const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
      Image1MouseMove(p.x(), p.y());
    } else if (e->type() == QEvent::MouseButtonRelease) {
      const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
      Image1MouseUp(p.x(), p.y());
    } else if (e->type() == QEvent::ContextMenu) {
      PopupMenu1Popup(true);
      PopupMenu1->exec(static_cast<QContextMenuEvent*>(e)->globalPos());
      return true;
    }
  } else {
    for (int i = 0; i < 6; ++i) {
      if (o != cornerX[static_cast<size_t>(i)] && o != cornerY[static_cast<size_t>(i)]) continue;
      if (e->type() == QEvent::FocusIn) CornerEnter(i);
      if (e->type() == QEvent::FocusOut) CornerExit(i);
    }
  }
  return QDialog::eventFilter(o, e);
}

// ---- handlers ----

void GradingDialog::FormShow() {
  const TCoordRange& r = Range();
  edtxmin->setText(Q(FormatDecimal(r.xmin, 2)));
  edtxmax->setText(Q(FormatDecimal(r.xmax, 2)));
  edtymin->setText(Q(FormatDecimal(r.ymin, 2)));
  edtymax->setText(Q(FormatDecimal(r.ymax, 2)));
  ApplyLanguage(Lang());
  DrawGradingDiagram();
  ComboBox1->setCurrentIndex(0);
  ComboBox1Change();
  ComboBox2->setCurrentIndex(0);
  const bool quad = Cfg().tempdb == 1;
  spj2start->setEnabled(quad);
  SpinEdit1->setEnabled(quad);
  // The radio buttons show the stored mode.
  (quad ? RadioButton1 : RadioButton2)->setChecked(true);
}

void GradingDialog::BitBtn1Click() {
  GradingWindow w;
  if (!ReadWindowEdits(w)) {
    prompts_.warn(Tip(), QStringLiteral("坐标范围不是有效的数值"));
    return;
  }
  const GradingWindow fixed = RepairGradingAxes(w);
  StoreWindow(fixed);
  if (fixed.xmin != w.xmin || fixed.xmax != w.xmax) {
    edtxmin->setText(QStringLiteral("0.00"));
    edtxmax->setText(QStringLiteral("1.00"));
  }
  if (fixed.ymin != w.ymin || fixed.ymax != w.ymax) {
    edtymin->setText(QStringLiteral("0.00"));
    edtymax->setText(QStringLiteral("1.00"));
  }
  DrawGradingDiagram();
  if (w_.redrawZoom) w_.redrawZoom(Range());
  WriteWindowKeys();
}

void GradingDialog::BitBtn3Click() {
  if (!w_.flowPoints) return;
  const GradingWindow w = Window();
  QImage& view = Image1->Image();
  const bool kept = w_.flowRevision && !crosses_.isNull() && crosses_.size() == view.size() && crossesWindow_ == w &&
                    crossesRevision_ == w_.flowRevision();
  if (!kept) {
    // Solid one-pixel strokes without smoothing: drawn on the layer and laid over the view, they cover exactly
    // the pixels they would cover drawn on the view.
    crosses_ = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    crosses_.fill(Qt::transparent);
    QPainter layer(&crosses_);
    layer.setPen(QPen(QColor(255, 0, 255), 1, Qt::SolidLine));
    for (const auto& [xt, yt] : w_.flowPoints()) {
      auto pt = FlowPoint(S(xt), S(yt));
      GradingPixel px;
      if (!pt || !MapGradingView(w, pt->x, pt->y, px)) continue;
      const int x = static_cast<int>(px.x), y = static_cast<int>(px.y);
      layer.drawLine(x, y - 2, x, y + 2);
      layer.drawLine(x - 2, y, x + 2, y);
    }
    layer.end();
    crossesWindow_ = w;
    crossesRevision_ = w_.flowRevision ? w_.flowRevision() : 0;
  }
  QPainter p(&view);
  p.drawImage(0, 0, crosses_);
  p.end();
  Image1->update();
}

bool GradingDialog::BuildXYGridBins(int cols, int rows, const std::array<ChromaXY, 4>& corners) {
  auto g = BuildGradingGrid(cols, rows, corners);
  if (!g) return false;
  QPainter p(&Image1->Image());
  p.setPen(QPen(Qt::red, 1));
  for (const Taryline* lines : {&g->colLines, &g->rowLines}) {
    for (const TLineRec& l : *lines) {
      DrawPolyline(p, {l.p1.x / 10000.0, l.p1.y / 10000.0, l.p2.x / 10000.0, l.p2.y / 10000.0}, false);
    }
  }
  p.end();
  Image1->update();
  cells_ = std::move(g->cells);
  FillList();
  return true;
}

void GradingDialog::BitBtn2Click() {
  BitBtn1Click();
  BitBtn3Click();
  if (Cfg().tempdb == 1) {
    std::array<ChromaXY, 4> c;
    for (int i = 0; i < 4; ++i) {
      auto v = CornerValue(i);
      if (!v) {
        prompts_.warn(Tip(), QStringLiteral("X%1/Y%1 不是有效的数值").arg(i));
        return;
      }
      c[static_cast<size_t>(i)] = *v;
    }
    if (!BuildXYGridBins(spj2start->value(), SpinEdit1->value(), c)) {
      prompts_.warn(Tip(), English() ? QStringLiteral("The target quadrangle cannot be divided")
                                     : QStringLiteral("目标四边形无法分割"));
      return;
    }
  } else {
    std::array<std::string, 12> t;
    for (int i = 0; i < 6; ++i) {
      t[static_cast<size_t>(2 * i)] = S(cornerX[static_cast<size_t>(i)]->text());
      t[static_cast<size_t>(2 * i + 1)] = S(cornerY[static_cast<size_t>(i)]->text());
    }
    cells_ = {HexagonCell(t)};
    FillList();
  }
  for (int i = 0; i < 6; ++i) ColourPair(i, false);
  active_ = -1;
}

void GradingDialog::BitBtn4Click() {
  QString value;
  const QString caption = T(&TLanguageSet::TextDeleteEmptyClassCaption);
  const QString prompt = T(&TLanguageSet::TextEnterMinCount) + QStringLiteral("\r\n") +
                         T(&TLanguageSet::TextEmptyClassNote) + QStringLiteral("\r\n");
  if (!prompts_.input(caption, prompt, QStringLiteral("0"), value) || value.isEmpty()) return;
  for (auto& c : cells_) c.count = 0;
  auto min = ParseMinCount(S(value));
  if (!min) {
    prompts_.warn(Tip(), T(&TLanguageSet::TextEnterInteger0to100));
    return;
  }
  std::vector<ChromaXY> points;
  if (w_.flowPoints) {
    for (const auto& [xt, yt] : w_.flowPoints()) {
      if (auto p = FlowPoint(S(xt), S(yt))) points.push_back(*p);
    }
  }
  RemoveEmptyCells(cells_, points, CornerCountNow(), *min);
  FillList();
  BitBtn1Click();
  BitBtn3Click();
  for (const auto& c : cells_) DrawCellOutline(c, Qt::red);
}

void GradingDialog::BitBtn5Click() {
  if (cells_.empty()) return;
  if (!prompts_.confirm(Tip(), T(&TLanguageSet::TextConfirmUpdateXYParams))) return;
  const SortIoStatus st =
      UpdateXYSortParams(IniPath(), cells_, Cfg().tempdb, FenxuanTimeText(std::chrono::system_clock::now()));
  if (!st.ok) {
    prompts_.warn(Tip(), Q(st.Text(English())));
    return;
  }
  prompts_.warn(Tip(), T(&TLanguageSet::TextUpdateXYParamsSuccess));
  ReloadBins();
}

void GradingDialog::BitBtn6Click() {
  if (w_.openEditor) w_.openEditor();
}

void GradingDialog::BitBtn8Click() {
  const QString name =
      prompts_.saveFile(T(&TLanguageSet::TextSaveParams), QStringLiteral("zst(*.zst)"), QStringLiteral("zst"));
  if (name.isEmpty()) return;
  const std::filesystem::path target = WithDefaultExtension(std::filesystem::path(S(name)), "zst");
  const SortIoStatus st = ExportZst(IniPath(), target);
  if (!st.ok) {
    prompts_.warn(Tip(), Q(st.Text(English())));
    return;
  }
  prompts_.warn(Tip(), T(&TLanguageSet::TextSortParamsSaved) + QStringLiteral("\r\n") + Q(target.string()));
}

void GradingDialog::ComboBox1Change() {
  const int i = ComboBox1->currentIndex();
  if (i < 0 || i >= kGeneratorItems) return;
  const GeneratorEntry& e = GeneratorEntries()[static_cast<size_t>(i)];
  edit9->setInputMask(QtMask(e.mask));
  edit10->setInputMask(QtMask(e.mask));
  edit11->setInputMask(QtMask(e.countMask));
  edit9->setText(QString::fromUtf8(e.start));
  edit10->setText(QString::fromUtf8(e.step));
  edit11->setText(QString::fromUtf8(e.count));
}

void GradingDialog::BitBtn7Click() {
  const int i = ComboBox1->currentIndex();
  if (i < 0 || i >= kGeneratorItems || ComboBox2->currentIndex() != 0) return;
  const GeneratorItem item = GeneratorEntries()[static_cast<size_t>(i)].item;
  const std::string timeText = FenxuanTimeText(std::chrono::system_clock::now());
  // Every position of the three masks is a required digit. The edits' text() leaves blank positions out ("06 00"
  // would read as 600), so an edit with a blank position is refused as a text that is not a number.
  auto blankPosition = [this] {
    struct {
      QLineEdit* edit;
      const char* zh;
      const char* en;
    } edits[] = {{edit9, "最小", "Min"}, {edit10, "公差", "tolerance"}, {edit11, "级数", "series"}};
    for (const auto& e : edits) {
      if (e.edit->hasAcceptableInput()) continue;
      const SortIoStatus why = SortIoStatus::NotANumber(S(e.edit->displayText()), e.zh, e.en);
      prompts_.warn(Tip(), QStringLiteral("Error：") + Q(why.Text(English())));
      return true;
    }
    return false;
  };
  if (item != GeneratorItem::XY) {
    if (!prompts_.confirm(Tip(), T(&TLanguageSet::TextConfirmChangeParams))) return;
    if (blankPosition()) return;
    const SortIoStatus st =
        GenerateRangeBins(IniPath(), item, S(edit9->text()), S(edit10->text()), S(edit11->text()), timeText);
    if (!st.ok) {
      prompts_.warn(Tip(), QStringLiteral("Error：") + Q(st.Text(English())));
      return;
    }
    ReloadBins();
    prompts_.warn(Tip(), T(&TLanguageSet::TextUpdateXYParamsSuccess));
    return;
  }
  // The time stamp of the change is written first, whatever the XY writer's question is answered.
  {
    IniFile ini(IniPath());
    ini.WriteString("FENXUAN", "TIME", timeText);
  }
  BitBtn1Click();
  BitBtn3Click();
  if (blankPosition()) return;
  SortIoStatus why;
  auto spec = ParseXYGridSpec(S(edit9->text()), S(edit10->text()), S(edit11->text()), &why);
  if (!spec) {
    prompts_.warn(Tip(), QStringLiteral("Error：") + Q(why.Text(English())));
    return;
  }
  const auto k = XYGridCorners(*spec);
  std::array<ChromaXY, 4> corners;
  for (size_t c = 0; c < 4; ++c) corners[c] = {k[c][0], k[c][1]};
  if (!BuildXYGridBins(spec->nx, spec->ny, corners)) return;
  BitBtn5Click();
  ReloadBins();
}

void GradingDialog::Edit1Change() {
  GradingWindow w;
  // A window edit that is not a number while typing leaves the view as it is.
  if (!ReadWindowEdits(w)) return;
  StoreWindow(w);
  DrawGradingDiagram();
  BitBtn3Click();
  DrawTargetOutline();
}

void GradingDialog::ColourPair(int corner, bool yellow) {
  const QString style = yellow ? QStringLiteral("background-color: yellow") : QStringLiteral("background-color: white");
  cornerX[static_cast<size_t>(corner)]->setStyleSheet(style);
  cornerY[static_cast<size_t>(corner)]->setStyleSheet(style);
}

void GradingDialog::CornerEnter(int corner) {
  for (int i = 0; i < 6; ++i) ColourPair(i, i == corner);
  active_ = corner;
}

void GradingDialog::CornerExit(int corner) {
  ColourPair(corner, false);
  if (active_ == corner) active_ = -1;
}

void GradingDialog::Image1MouseMove(int px, int py) {
  const ChromaXY c = GradingPixelToChromaticity(Window(), px, py);
  Label5->setText(Q("X:" + FormatDecimal(c.x, 4, 6) + " Y:" + FormatDecimal(c.y, 4, 6)));
}

void GradingDialog::Image1MouseUp(int px, int py) {
  if (active_ < 0) return;
  const ChromaXY c = GradingPixelToChromaticity(Window(), px, py);
  const size_t i = static_cast<size_t>(active_);
  cornerX[i]->setText(Q(CornerText(c.x)));
  cornerY[i]->setText(Q(CornerText(c.y)));
}

std::vector<int> GradingDialog::SelectedRows() const {
  std::vector<int> rows;
  for (QTreeWidgetItem* it : ListView1->selectedItems()) rows.push_back(ListView1->indexOfTopLevelItem(it));
  std::sort(rows.begin(), rows.end());
  return rows;
}

void GradingDialog::ListView1Click() {
  const auto rows = SelectedRows();
  if (rows.empty() || rows.front() >= static_cast<int>(cells_.size())) return;
  DrawCellOutline(cells_[static_cast<size_t>(rows.front())], Qt::cyan);
}

void GradingDialog::ListView1DblClick() {
  const auto rows = SelectedRows();
  if (rows.empty() || rows.front() >= static_cast<int>(cells_.size())) return;
  DrawCellOutline(cells_[static_cast<size_t>(rows.front())], Qt::red);
}

void GradingDialog::PopupMenu1Popup(bool overView) {
  N1->setEnabled(overView);
  N2->setEnabled(!overView);
}

void GradingDialog::N1Click() {
  if (!w_.bins) return;
  cells_ = CellsOfBins(*w_.bins);
  FillList();
  for (const auto& c : cells_) DrawCellOutline(c, Qt::red);
}

void GradingDialog::N2Click() {
  const auto rows = SelectedRows();
  if (rows.empty()) {
    prompts_.warn(Tip(), T(&TLanguageSet::TextChooseParamsToDelete));
    return;
  }
  const QString q = T(&TLanguageSet::TextConfirmDeleteParams) + QStringLiteral("\r\n") +
                    Q(CellCornerList(cells_[static_cast<size_t>(rows.front())]));
  if (!prompts_.confirm(Tip(), q)) return;
  try {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) cells_.erase(cells_.begin() + *it);
    FillList();
    BitBtn1Click();
    BitBtn3Click();
    for (const auto& c : cells_) DrawCellOutline(c, Qt::red);
  } catch (const std::exception& e) {
    prompts_.warn(Tip(), QStringLiteral("Error：") + QString::fromUtf8(e.what()));
    return;
  }
  prompts_.warn(Tip(), T(&TLanguageSet::TextParamsDeleted));
}

// The bin model keeps the corner mode its XY rows were read in (a row read with four corners has no corners 4
// and 5), so a change of mode reads the bins again: the lookups and the rule table's XY test then use the new
// mode at once, on rows that hold its corners.
void GradingDialog::RadioButton1Click() {
  spj2start->setEnabled(true);
  SpinEdit1->setEnabled(true);
  Cfg().tempdb = 1;
  WriteConfigKeys(Cfg(), {{"Dian", "tempdb"}});
  ReloadBins();
}

void GradingDialog::RadioButton2Click() {
  spj2start->setEnabled(false);
  SpinEdit1->setEnabled(false);
  Cfg().tempdb = 2;
  WriteConfigKeys(Cfg(), {{"Dian", "tempdb"}});
  ReloadBins();
}

void GradingDialog::FillList() {
  ListView1->clear();
  for (const auto& c : cells_) {
    auto* it = new QTreeWidgetItem(ListView1);
    it->setText(0, Q(c.id));
    for (size_t i = 0; i < c.xy.size() && i < 12; ++i) it->setText(static_cast<int>(i) + 1, Q(c.xy[i]));
  }
}

void GradingDialog::ApplyLanguage(const TLanguageSet& lang) {
  setWindowTitle(LangText(lang, &TLanguageSet::TextTargetingSet));
  groups_[0]->setTitle(LangText(lang, &TLanguageSet::TextCoordinatesRange));
  groups_[1]->setTitle(LangText(lang, &TLanguageSet::TextXYClassificationSet));
  groups_[2]->setTitle(LangText(lang, &TLanguageSet::TextAutoClassification));
  groups_[3]->setTitle(LangText(lang, &TLanguageSet::TextTarget));
  BitBtn[1]->setText(LangText(lang, &TLanguageSet::TextRedraw));
  BitBtn[3]->setText(LangText(lang, &TLanguageSet::TextPreview));
  BitBtn[2]->setText(LangText(lang, &TLanguageSet::TextCalculate));
  BitBtn[4]->setText(LangText(lang, &TLanguageSet::TextDeleteNullSet));
  BitBtn[5]->setText(LangText(lang, &TLanguageSet::TextRenewXYParams));
  BitBtn[6]->setText(LangText(lang, &TLanguageSet::TextEditParams));
  BitBtn[7]->setText(LangText(lang, &TLanguageSet::TextCalculateSaveParameters));
  BitBtn[8]->setText(LangText(lang, &TLanguageSet::TextSaveParams));
  cb1->setText(LangText(lang, &TLanguageSet::TextHorseshoeMap));
  cb2->setText(LangText(lang, &TLanguageSet::TextCCTLine));
  cb3->setText(LangText(lang, &TLanguageSet::TextChromaticityDiagram));
  RadioButton1->setText(LangText(lang, &TLanguageSet::TextQuadrangle));
  RadioButton2->setText(LangText(lang, &TLanguageSet::TextHexagon));
  labels_[0]->setText(LangText(lang, &TLanguageSet::TextXDivide));
  labels_[1]->setText(LangText(lang, &TLanguageSet::TextYDivide));
  labels_[2]->setText(LangText(lang, &TLanguageSet::TextItem));
  labels_[3]->setText(LangText(lang, &TLanguageSet::TextManner));
  labels_[4]->setText(LangText(lang, &TLanguageSet::TextMin));
  labels_[5]->setText(LangText(lang, &TLanguageSet::TextTolerance));
  labels_[6]->setText(LangText(lang, &TLanguageSet::TextSeries));
  N1->setText(LangText(lang, &TLanguageSet::TextDisplayCoordinatesSortingArea));
  N2->setText(LangText(lang, &TLanguageSet::TextDeleteSortingParameters));
  // English only for exactly "English", as the language table chooses.
  ComboBox2->setItemText(0, English() ? QStringLiteral("Equal difference") : QStringLiteral("等差"));
}

}  // namespace kqb::ui
