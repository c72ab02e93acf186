#include "app/ui/calibration/calibration_links.h"

#include <QMessageBox>
#include <QWidget>

#include "app/engine/measurement_job.h"
#include "app/ui/common/language_text.h"
#include "platform/paths.h"

namespace kqb::ui {

TConfigPara& CalibrationLinksUser::Cfg() const { return links_.cfg ? *links_.cfg : ConfigPara; }

const TLanguageSet& CalibrationLinksUser::Texts() const { return links_.texts ? *links_.texts : LanguageSet; }

QString CalibrationLinksUser::Caption(const TLanguageSet& t, const std::string& slot, const char* chinese) {
  const bool english = HoldsEnglishTexts(t);
  return english && !slot.empty() ? QString::fromStdString(slot) : QString::fromUtf8(chinese);
}

bool CalibrationLinksUser::JobIsRunning() const { return links_.jobRunning ? links_.jobRunning() : JobRunning(); }

bool CalibrationLinksUser::Start(int mode) const { return links_.startJob ? links_.startJob(mode) : false; }

void CalibrationLinksUser::Status(const QString& s) const {
  if (links_.showStatus) links_.showStatus(s);
}

QString CalibrationLinksUser::MainIntegrationTime() const {
  return links_.integrationTimeBox ? links_.integrationTimeBox() : QString();
}

void CalibrationLinksUser::Tip(QWidget* owner, const QString& s) const {
  if (links_.showTip) return links_.showTip(s);
  QMessageBox::warning(owner, LangText(Texts(), &TLanguageSet::TextTip), s);
}

void CalibrationLinksUser::Info(QWidget* owner, const QString& s) const {
  if (links_.showInfo) return links_.showInfo(s);
  QMessageBox::information(owner, LangText(Texts(), &TLanguageSet::TextTip), s);
}

void CalibrationLinksUser::Error(QWidget* owner, const QString& message) const {
  if (links_.showError) return links_.showError(message);
  QMessageBox::warning(owner, LangText(Texts(), &TLanguageSet::TextTip), QStringLiteral("Error：") + message);
}

std::filesystem::path CalibrationLinksUser::AppFolder() const {
  return links_.appPath.empty() ? AppPath() : links_.appPath;
}

}  // namespace kqb::ui
