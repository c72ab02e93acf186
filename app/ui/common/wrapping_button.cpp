#include "app/ui/common/wrapping_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace kqb::ui {

void WrappingPushButton::SetWrapWidth(int width) {
  wrapWidth_ = width;
  updateGeometry();
  update();
}

QString WrappingPushButton::ShownText() const {
  const QString t = text();
  if (wrapWidth_ <= 0) return t;
  QStyleOptionButton opt;
  initStyleOption(&opt);
  const QFontMetrics fm = fontMetrics();
  auto fits = [&](const QString& s) {
    return style()->sizeFromContents(QStyle::CT_PushButton, &opt, fm.size(Qt::TextShowMnemonic, s), this).width() <=
           wrapWidth_;
  };
  if (fits(t)) return t;
  // Word by word onto as many lines as the width needs.
  const QStringList words = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QStringList lines;
  for (const QString& w : words) {
    if (!lines.isEmpty() && fits(lines.back() + QLatin1Char(' ') + w)) lines.back() += QLatin1Char(' ') + w;
    else lines.push_back(w);
  }
  return lines.join(QLatin1Char('\n'));
}

QSize WrappingPushButton::sizeHint() const {
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text = ShownText();
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, opt.text);
  return style()->sizeFromContents(QStyle::CT_PushButton, &opt, text, this);
}

void WrappingPushButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text = ShownText();
  p.drawControl(QStyle::CE_PushButton, opt);
}

}  // namespace kqb::ui
