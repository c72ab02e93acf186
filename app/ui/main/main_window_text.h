// The main window's texts: a language-table entry as shown, with the Chinese text the window shows when the table
// lacks the entry. For the main window's own files only.
#pragma once
#include <QString>
#include <string>

namespace kqb::ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline QString T(const std::string& s, const char* fallback) { return Q(s.empty() ? std::string(fallback) : s); }

}  // namespace kqb::ui
