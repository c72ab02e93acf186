// The file question of the settings dialogs' save and load buttons: one modal file dialog of the toolkit, so it
// speaks the program's language with the toolkit's translations.
#pragma once
#include <QString>

class QWidget;

namespace kqb::ui {

// Asks for a file to save (any name; the suffix added when none is typed) or to open (an existing file). An
// empty text when the operator cancels. confirmOverwrite: whether the dialog itself asks before replacing a file.
QString AskFileName(QWidget* parent, const QString& filter, const QString& suffix, bool save,
                    bool confirmOverwrite = true);

}  // namespace kqb::ui
