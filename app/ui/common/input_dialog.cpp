#include "app/ui/common/input_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace kqb::ui {
namespace {

// n * c / d rounded to the nearest integer (halves away from zero), as dialog units are scaled.
int MulDiv(int n, int c, int d) {
  if (d == 0) return 0;
  const long long p = static_cast<long long>(n) * c;
  const long long q = (p >= 0 ? p + d / 2 : p - d / 2) / d;
  return static_cast<int>(q);
}

QFont DialogFont() {
  QFont f(QStringLiteral("宋体"));
  f.setPointSize(9);
  return f;
}

}  // namespace

QSize AverageCharSize(const QFontMetrics& fm) {
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return QSize(fm.horizontalAdvance(letters) / 52, fm.height());
}

bool InputValueDialog(const QString& caption, const QString& prompt, QString& value, int maxLength) {
  QDialog form(QApplication::activeWindow());
  form.setObjectName(QStringLiteral("InputValueDialog"));
  form.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  form.setWindowTitle(caption);
  const QSize unit = AverageCharSize(QFontMetrics(form.font()));
  const int cx = unit.width(), cy = unit.height();
  form.setFixedSize(MulDiv(180, cx, 4), MulDiv(63, cy, 8));

  auto* label = new QLabel(prompt, &form);
  label->setFont(DialogFont());
  label->move(MulDiv(8, cx, 4), MulDiv(8, cy, 8));
  label->adjustSize();

  auto* edit = new QLineEdit(&form);
  edit->setObjectName(QStringLiteral("edit"));
  edit->setFont(DialogFont());
  edit->setGeometry(label->x(), MulDiv(25, cy, 8), MulDiv(164, cx, 4), edit->sizeHint().height());
  if (maxLength > 0) edit->setMaxLength(maxLength);
  edit->setText(value);
  edit->setEchoMode(QLineEdit::Normal);
  edit->selectAll();

  const int top = MulDiv(41, cy, 8), width = MulDiv(50, cx, 4), height = MulDiv(14, cy, 8);
  auto* enter = new QPushButton(QStringLiteral("Enter"), &form);
  enter->setObjectName(QStringLiteral("enter"));
  enter->setFont(DialogFont());
  enter->setGeometry(MulDiv(38, cx, 4), top, width, height);
  enter->setDefault(true);
  QObject::connect(enter, &QPushButton::clicked, &form, &QDialog::accept);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &form);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setFont(DialogFont());
  cancel->setGeometry(MulDiv(92, cx, 4), top, width, height);
  QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    form.move(avail.center() - QPoint(form.width() / 2, form.height() / 2));
  }
  edit->setFocus();
  if (form.exec() != QDialog::Accepted) return false;
  value = edit->text();
  return true;
}

bool InputQueryValue(const QString& caption, const QString& prompt, const QString& initial, QString& value,
                     int maxLength) {
  value = initial;
  return InputValueDialog(caption, prompt, value, maxLength);
}

}  // namespace kqb::ui
