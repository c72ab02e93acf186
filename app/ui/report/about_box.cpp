#include "app/ui/report/about_box.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <memory>

namespace kqb::ui {

namespace {

// The box's picture: a spectrum band under the product model, drawn here so no picture file is needed.
QPixmap AboutPicture(QSize size) {
  QPixmap pm(size);
  pm.fill(QColor(20, 30, 60));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, size.width(), 0);
  const QColor stops[] = {QColor(110, 0, 160), QColor(0, 0, 255),   QColor(0, 200, 255), QColor(0, 220, 0),
                          QColor(255, 255, 0), QColor(255, 140, 0), QColor(220, 0, 0)};
  for (int i = 0; i < 7; ++i) band.setColorAt(i / 6.0, stops[i]);
  p.fillRect(QRect(0, size.height() * 2 / 3, size.width(), size.height() / 6), band);
  QFont f = p.font();
  f.setPixelSize(size.height() / 3);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, size.width(), size.height() * 2 / 3), Qt::AlignCenter, QStringLiteral("KQB7300"));
  return pm;
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmabout"));
  setWindowTitle(QStringLiteral("关于"));
  setFixedSize(488, 395);
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("Image1"));
  picture_->setPixmap(AboutPicture(QSize(440, 180)));
  picture_->setAlignment(Qt::AlignCenter);
  lay->addWidget(picture_);
  const QString texts[4] = {
      QStringLiteral("KQB7300"),
      QStringLiteral("LED 光色电参数快速测试分选机"),
      QStringLiteral("软件版本 / Software version: ") + QString::fromLatin1(kSoftwareVersion),
      QStringLiteral("KQB7200A 型 LED 光电测试系统 / test system of model KQB7200A"),
  };
  for (int i = 0; i < 4; ++i) {
    lines_[i] = new QLabel(texts[i], this);
    lines_[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    lines_[i]->setAlignment(Qt::AlignCenter);
    lines_[i]->setWordWrap(true);
    lay->addWidget(lines_[i]);
  }
  QFont big = lines_[0]->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  lines_[0]->setFont(big);
  lay->addStretch(1);
}

int AboutBox::actaboutExecute(QWidget* parent, const std::function<int(QDialog&)>& run) {
  auto box = std::make_unique<AboutBox>(parent);
  return run ? run(*box) : box->exec();
}

}  // namespace kqb::ui
