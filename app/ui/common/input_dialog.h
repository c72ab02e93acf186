// The one-line input dialog and the character-size measure its layout is built from.
#pragma once
#include <QFontMetrics>
#include <QSize>
#include <QString>

namespace kqb::ui {

// Average width of a letter (extent of "A".."Z" "a".."z" divided by 52, integer division) and the text height.
QSize AverageCharSize(const QFontMetrics& fm);

// Modal dialog with a prompt, one edit box (at most maxLength characters, the value preselected) and the
// buttons "Enter" and "Cancel". Confirmed: value takes the edit's text and the result is true. Cancelled:
// false and value unchanged.
bool InputValueDialog(const QString& caption, const QString& prompt, QString& value, int maxLength);

// value := initial, then InputValueDialog with the same arguments.
bool InputQueryValue(const QString& caption, const QString& prompt, const QString& initial, QString& value,
                     int maxLength);

}  // namespace kqb::ui
