#include "app/ui/common/toolkit_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace kqb::ui {

bool ApplyToolkitLanguage(bool english) {
  // One translator for the life of the application; it is installed while the language is Chinese.
  static QPointer<QTranslator> chinese;  // goes with the application that owns it
  static bool loaded = false;
  if (!QCoreApplication::instance()) return false;
  if (!chinese) {
    chinese = new QTranslator(QCoreApplication::instance());
    loaded = chinese->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
  if (english || !loaded) {
    QCoreApplication::removeTranslator(chinese);
    return english;
  }
  QCoreApplication::installTranslator(chinese);
  return true;
}

}  // namespace kqb::ui
