// The language table's texts as the windows show them: the entry of the table in use or, when that table holds
// none, the entry's Chinese text from the engine's language table (the one list of them).
#pragma once
#include <QString>
#include <string>

#include "app/engine/language.h"

namespace kqb::ui {

inline QString LangText(const TLanguageSet& set, const std::string TLanguageSet::*entry) {
  const std::string& s = set.*entry;
  return s.empty() ? QString::fromUtf8(ChineseText(entry)) : QString::fromStdString(s);
}

// The same from the program's language table, LanguageSet.
inline QString LangText(const std::string TLanguageSet::*entry) { return LangText(LanguageSet, entry); }

}  // namespace kqb::ui
