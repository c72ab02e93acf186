// What the five calibration dialogs (FluxCalibrationDialog, ColourCalibrationDialog, PositionFluxDialog,
// RaFactorDialog, OpticalPowerDialog) work on and the parts of the main window they touch. The main window fills one of
// these for each dialog at start; unset callbacks take the defaults named below. The dialogs only move values between
// their boxes and the engine (app/engine/calibration_jobs.h).
#pragma once
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "app/engine/config.h"
#include "app/engine/language.h"

class QWidget;

namespace kqb::ui {

struct CalibrationLinks {
  TConfigPara* cfg = nullptr;           // default: the program's ConfigPara
  const TLanguageSet* texts = nullptr;  // default: the program's LanguageSet
  // The main window's integration-time box (Edit27); default: empty text.
  std::function<QString()> integrationTimeBox;
  // The main window's status label (Label129; an empty text clears it). Default: nothing.
  std::function<void(const QString&)> showStatus;
  std::function<bool()> jobRunning;  // TestThread is set; default: JobRunning()
  // Starts the job mode (10, 11 or 12) with the program's job environment: StartJob(mode, env). False when it
  // was refused because a job runs. Default: nothing starts (false).
  std::function<bool(int mode)> startJob;
  // Boxes with the caption "提示" / "tip": warning, information, and "Error：" followed by the message.
  // Defaults: QMessageBox over the dialog.
  std::function<void(const QString&)> showTip;
  std::function<void(const QString&)> showInfo;
  std::function<void(const QString&)> showError;
  // Folder whose "KQB7100.ini" the per-position flux factors are saved from; default: AppPath().
  std::filesystem::path appPath;
};

// The helpers the five dialogs share.
class CalibrationLinksUser {
 public:
  void SetLinks(CalibrationLinks links) { links_ = std::move(links); }
  const CalibrationLinks& Links() const { return links_; }

 protected:
  TConfigPara& Cfg() const;
  const TLanguageSet& Texts() const;
  // A text of Texts() is LangText(Texts(), &TLanguageSet::...) (common/language_text.h).
  // A caption for Retranslate: the form's own Chinese caption, the table's text when the table is English.
  static QString Caption(const TLanguageSet& t, const std::string& slot, const char* chinese);
  bool JobIsRunning() const;
  bool Start(int mode) const;
  void Status(const QString& s) const;
  QString MainIntegrationTime() const;
  void Tip(QWidget* owner, const QString& s) const;
  void Info(QWidget* owner, const QString& s) const;
  void Error(QWidget* owner, const QString& message) const;
  std::filesystem::path AppFolder() const;

  CalibrationLinks links_;
};

}  // namespace kqb::ui
