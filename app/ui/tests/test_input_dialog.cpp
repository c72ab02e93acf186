#include "app/ui/common/input_dialog.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/ui/tests/qt_app.h"

namespace kqb::ui {
namespace {

// Acts on the dialog once it is showing modally.
void WhenShown(std::function<void(QDialog&)> act) {
  QTimer::singleShot(0, [act] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    act(*dlg);
  });
}

TEST(InputValueDialog, ConfirmedTakesTheEditAndCancelledKeepsTheValue) {
  EnsureQtApp();
  QString value = "old";
  WhenShown([](QDialog& d) {
    auto* edit = d.findChild<QLineEdit*>("edit");
    EXPECT_EQ(edit->text(), "old");
    EXPECT_EQ(edit->selectedText(), "old");
    EXPECT_EQ(edit->maxLength(), 6);
    EXPECT_EQ(d.windowTitle(), "标题");
    edit->setText("new value too long");  // cut to the maximum length
    d.findChild<QPushButton*>("enter")->click();
  });
  EXPECT_TRUE(InputValueDialog("标题", "名称：", value, 6));
  EXPECT_EQ(value, "new va");

  WhenShown([](QDialog& d) {
    d.findChild<QLineEdit*>("edit")->setText("typed");
    d.findChild<QPushButton*>("cancel")->click();
  });
  EXPECT_FALSE(InputValueDialog("t", "p", value, 20));
  EXPECT_EQ(value, "new va");
}

TEST(InputQueryValue, StartsFromTheInitialText) {
  EnsureQtApp();
  QString value = "previous";
  WhenShown([](QDialog& d) {
    EXPECT_EQ(d.findChild<QLineEdit*>("edit")->text(), "B1");
    d.findChild<QPushButton*>("cancel")->click();
  });
  EXPECT_FALSE(InputQueryValue("t", "p", "B1", value, 10));
  EXPECT_EQ(value, "B1");  // set to the initial text before the dialog
}

TEST(AverageCharSize, IsTheLetterExtentOverFiftyTwo) {
  EnsureQtApp();
  const QFontMetrics fm(QApplication::font());
  const QSize s = AverageCharSize(fm);
  EXPECT_EQ(s.width(), fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52);
  EXPECT_EQ(s.height(), fm.height());
  EXPECT_GT(s.width(), 0);
}

}  // namespace
}  // namespace kqb::ui
