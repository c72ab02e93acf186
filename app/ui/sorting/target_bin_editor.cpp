#include "app/ui/sorting/target_bin_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "app/binning/bin_db.h"
#include "app/binning/bin_model.h"
#include "app/binning/db_params.h"
#include "app/engine/config.h"
#include "app/engine/log.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/colour_mapping.h"
#include "app/ui/sorting/database_bins_dialog.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
const QString kTip = QStringLiteral("提示");
const char* const kDefaults[4][2] = {
    {"0.0000", "0.8000"}, {"0.0000", "0.0000"}, {"0.8000", "0.0000"}, {"0.8000", "0.8000"}};

}  // namespace

TargetBinEditor::TargetBinEditor(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmdaba"));
  setWindowTitle(QStringLiteral("打靶分选设置"));
  setFixedSize(790, 425);
  auto* top = new QHBoxLayout(this);
  Image1 = new ImageView(kCiePictureSize, this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setCursor(Qt::CrossCursor);
  Image1->installEventFilter(this);
  top->addWidget(Image1);

  auto* right = new QVBoxLayout;
  top->addLayout(right);
  auto* grid = new QGridLayout;
  right->addLayout(grid);
  auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), this);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 2; ++k) {
      auto* e = new QLineEdit(QString::fromLatin1(kDefaults[i][k]), this);
      e->setObjectName(QStringLiteral("%1%2").arg(k == 0 ? 'X' : 'Y').arg(i));
      e->setMaxLength(6);
      e->setValidator(validator);
      e->installEventFilter(this);
      connect(e, &QLineEdit::textChanged, this, [this] { DrawQuadrilateral(); });
      (k == 0 ? cornerX : cornerY)[static_cast<size_t>(i)] = e;
      grid->addWidget(new QLabel(QStringLiteral("%1%2：").arg(k == 0 ? 'X' : 'Y').arg(i), this), i, 2 * k);
      grid->addWidget(e, i, 2 * k + 1);
    }
  }
  auto spin = [&](const char* name) {
    auto* s = new QSpinBox(this);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(1, 30);
    s->setValue(5);
    return s;
  };
  spinX = spin("spinX");
  spinY = spin("spinY");
  grid->addWidget(new QLabel(QStringLiteral("X等分："), this), 4, 0);
  grid->addWidget(spinX, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("Y等分："), this), 4, 2);
  grid->addWidget(spinY, 4, 3);
  auto* buttons = new QHBoxLayout;
  right->addLayout(buttons);
  btnCompute = new QPushButton(QStringLiteral("计算"), this);
  btnUpdate = new QPushButton(QStringLiteral("更新坐标分选参数"), this);
  chkClear = new QCheckBox(QStringLiteral("清除已有坐标分选参数"), this);
  chkClear->setChecked(true);
  buttons->addWidget(btnCompute);
  buttons->addWidget(btnUpdate);
  buttons->addWidget(chkClear);
  lblChip = new QLabel(QStringLiteral("打靶对象："), this);
  cmbChip = new QComboBox(this);
  for (const char* c : {"晶一", "晶二", "晶三", "白光"}) cmbChip->addItem(QString::fromUtf8(c));
  cmbChip->setCurrentIndex(0);
  lblChip->hide();
  cmbChip->hide();
  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("x0"), QStringLiteral("y0"), QStringLiteral("x1"),
                              QStringLiteral("y1"), QStringLiteral("x2"), QStringLiteral("y2"), QStringLiteral("x3"),
                              QStringLiteral("y3")});
  ListView1->setRootIsDecorated(false);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  right->addWidget(ListView1);
  connect(btnCompute, &QPushButton::clicked, this, [this] { ComputeClick(); });
  connect(btnUpdate, &QPushButton::clicked, this, [this] { UpdateClick(); });

  prompts_.confirm = [this](const QString& c, const QString& t) {
    return QMessageBox::question(this, c, t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  prompts_.info = [this](const QString& c, const QString& t) { QMessageBox::information(this, c, t); };
  prompts_.error = [this](const QString& c, const QString& t) { QMessageBox::critical(this, c, t); };
}

TargetBinEditor::~TargetBinEditor() = default;

void TargetBinEditor::Attach(Wiring w) { w_ = std::move(w); }

void TargetBinEditor::SetPrompts(Prompts p) {
  if (p.confirm) prompts_.confirm = std::move(p.confirm);
  if (p.info) prompts_.info = std::move(p.info);
  if (p.error) prompts_.error = std::move(p.error);
}

void TargetBinEditor::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

bool TargetBinEditor::eventFilter(QObject* o, QEvent* e) {
  if (o == Image1 && e->type() == QEvent::MouseButtonRelease) {
    const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
    ImageMouseUp(p.x(), p.y());
  }
  for (int i = 0; i < 4; ++i) {
    if ((o == cornerX[static_cast<size_t>(i)] || o == cornerY[static_cast<size_t>(i)]) &&
        e->type() == QEvent::FocusIn) {
      CornerEnter(i);
    }
  }
  return QDialog::eventFilter(o, e);
}

void TargetBinEditor::FormShow() { DrawQuadrilateral(); }

void TargetBinEditor::ReloadPicture() {
  const std::filesystem::path dir = w_.pictureDir.empty() ? AppPath() : w_.pictureDir;
  QImage img;
  if (!LoadPicture(dir / "CIE-Std1.bmp", img)) img = RenderCieBackground();
  Image1->SetImage(img);
}

std::optional<ChromaXY> TargetBinEditor::CornerValue(int corner) const {
  auto x = ParseFloat(Trim(cornerX[static_cast<size_t>(corner)]->text().toStdString()));
  auto y = ParseFloat(Trim(cornerY[static_cast<size_t>(corner)]->text().toStdString()));
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
  return ChromaXY{*x, *y};
}

bool TargetBinEditor::DrawQuadrilateral() {
  ReloadPicture();
  std::array<QPoint, 4> pts;
  for (int i = 0; i < 4; ++i) {
    auto c = CornerValue(i);
    if (!c || !PixelUsable(c->x, c->y)) return false;  // silently: the operator is still typing
    const PixelPoint p = MapCiePicture(c->x, c->y);
    pts[static_cast<size_t>(i)] = QPoint(p.x, p.y);
  }
  QPainter p(&Image1->Image());
  p.setPen(QPen(Qt::black, 1));
  for (size_t i = 0; i < 4; ++i) p.drawLine(pts[i], pts[(i + 1) % 4]);
  p.end();
  Image1->update();
  ++redraws_;
  return true;
}

void TargetBinEditor::CornerEnter(int corner) {
  for (int i = 0; i < 4; ++i) {
    const QString style =
        i == corner ? QStringLiteral("background-color: yellow") : QStringLiteral("background-color: white");
    cornerX[static_cast<size_t>(i)]->setStyleSheet(style);
    cornerY[static_cast<size_t>(i)]->setStyleSheet(style);
  }
  active_ = corner;
}

void TargetBinEditor::ImageMouseUp(int px, int py) {
  if (active_ < 0) return;
  const ChromaXY c = CiePictureToChromaticity(px, py);
  cornerX[static_cast<size_t>(active_)]->setText(Q(CornerText(c.x)));
  cornerY[static_cast<size_t>(active_)]->setText(Q(CornerText(c.y)));
}

void TargetBinEditor::ComputeClick() {
  ReloadPicture();
  std::array<ChromaXY, 4> corners;
  for (int i = 0; i < 4; ++i) {
    auto c = CornerValue(i);
    if (!c) {
      prompts_.error(kTip, QStringLiteral("X%1/Y%1 不是有效的数值").arg(i));
      return;
    }
    corners[static_cast<size_t>(i)] = *c;
  }
  auto g = BuildGradingGrid(spinX->value(), spinY->value(), corners);
  if (!g) {
    prompts_.error(kTip, QStringLiteral("目标四边形无法分割"));
    return;
  }
  QPainter p(&Image1->Image());
  p.setPen(QPen(Qt::red, 1));
  for (const Taryline* lines : {&g->colLines, &g->rowLines}) {
    for (const TLineRec& l : *lines) {
      const double x1 = l.p1.x / 10000.0, y1 = l.p1.y / 10000.0, x2 = l.p2.x / 10000.0, y2 = l.p2.y / 10000.0;
      if (!PixelUsable(x1, y1) || !PixelUsable(x2, y2)) continue;
      const PixelPoint a = MapCiePicture(x1, y1), b = MapCiePicture(x2, y2);
      p.drawLine(a.x, a.y, b.x, b.y);
    }
  }
  p.end();
  Image1->update();
  cells_ = std::move(g->cells);
  ListView1->clear();
  for (const auto& c : cells_) {
    auto* it = new QTreeWidgetItem(ListView1);
    it->setText(0, Q(c.id));
    for (size_t i = 0; i < c.xy.size() && i < 8; ++i) it->setText(static_cast<int>(i) + 1, Q(c.xy[i]));
  }
}

void TargetBinEditor::UpdateClick() {
  if (!prompts_.confirm(kTip, QStringLiteral("确认更新坐标分选参数吗？"))) return;
  try {
    if (!w_.db && !ownDb_) ownDb_ = std::make_unique<BinDbConnection>(DefaultBinDatabaseFile());
    BinDatabase& db = (w_.db ? *w_.db : *ownDb_).Open();
    WriteTargetCells(db.Handle(), cells_, cmbChip->currentText().toStdString(), chkClear->isChecked());
    // The bins are reloaded before the message, so that the loader's warnings follow the success text.
    QString issues;
    if (w_.bins) {
      w_.bins->LoadBinsFromDb(db.Handle(), BinOptions{(w_.cfg ? *w_.cfg : ConfigPara).tempdb});
      for (const BinLoadIssue& issue : w_.bins->LastLoadReport()) {
        WriteLog(issue.text, kLogSystem);
        issues += QStringLiteral("\r\n") + QString::fromStdString(issue.text);
      }
    }
    prompts_.info(kTip, QStringLiteral("更新参数成功！") + issues);
  } catch (const std::exception& e) {
    prompts_.error(kTip, QString::fromUtf8(e.what()));
  }
}

}  // namespace kqb::ui
