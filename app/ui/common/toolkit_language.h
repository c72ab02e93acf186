// The toolkit's own texts (file, print and message dialogs, the standard buttons) in the program's language: the
// Chinese translation of Qt's base texts is installed for Chinese and removed for English.
#pragma once

namespace kqb::ui {

// Installs or removes the translation; false when the Chinese one was asked for and could not be loaded (the
// toolkit then speaks English).
bool ApplyToolkitLanguage(bool english);

}  // namespace kqb::ui
