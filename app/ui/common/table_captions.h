// Captions of a window that only its form holds, put into the language in use wherever the language table has the
// same Chinese text: for windows no language switch of their own reaches.
#pragma once

class QWidget;

namespace kqb {
class TLanguageSet;
}

namespace kqb::ui {

// Every label, button and group title under root whose form caption is a Chinese text of the table takes that
// slot's text of set (the form's caption again when set holds the Chinese texts). Accelerators such as "(&C)"
// stay with the caption.
void ApplyTableCaptions(QWidget* root, const TLanguageSet& set);

}  // namespace kqb::ui
