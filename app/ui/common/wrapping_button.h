// A push button whose caption goes onto more lines when it is wider than the button may be, so a long translation
// fits the width the other language gave the button; text() stays the caption as set.
#pragma once
#include <QPushButton>

namespace kqb::ui {

class WrappingPushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  // The widest the button may be; 0: no limit (one line, as a plain button).
  void SetWrapWidth(int width);
  // The caption as drawn: the text, broken at blanks onto as many lines as the width needs.
  QString ShownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int wrapWidth_ = 0;
};

}  // namespace kqb::ui
