// Window TestSettingsDialog "测试设置", the test-settings dialog; created at start and kept for the whole process.
//
// The operator sets the judgement (limit or deviation mode with limits, standards and deviations of eight items),
// which items are judged and shown, offsets and factors, the automatic integration time, the light delay, the
// fixture layout, the flat cable, the SDCM reference and the LED kind. OK applies everything to ConfigPara at once
// (all or nothing), writes the keys of the test-settings writer to "KQB7100.ini" and the driver SetType keys,
// resizes the per-position arrays and starts job mode 13 (tester timings). "保存设置" / "导入设置" save and load
// the 448-byte "*.set" record; choosing a test type copies that type's files back, reloads the configuration and
// reopens the spectrometer.
//
// The main window opens it modally with exec() while no job runs, with TestBusy set; closing clears TestBusy.
// Before the first show the main window calls SetWiring once:
//   testset->SetWiring({.environment = [w] { return w->Environment(); },
//                       .refresh = <the main window's (and second screen's) map refresh>,
//                       .sdcmChosen = <select item i of the main window's ComBo_SDCM_SelectTc>,
//                       .statusText = <set the main window's status label Label129>,
//                       .reloaded = <bin tables, reject bins and device number after a test-type choice>});
// Members left empty are skipped (spectrometer calls default to the linked libraries).
#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/engine/measurement_job.h"
#include "app/engine/settings_record.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kqb::ui {

class TestSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TestSettingsDialog(QWidget* parent = nullptr);

  struct Wiring {
    // The environment of the tester-timings job (mode 13); empty: no job is started.
    std::function<JobEnvironment()> environment;
    // Starts a job; default StartJob(mode, environment()).
    std::function<bool(int mode)> startJob;
    // The main window's map refresh after OK (with the second screen when it is shown).
    std::function<void()> refresh;
    // The main window's SDCM reference list shows item i.
    std::function<void(int index)> sdcmChosen;
    // The main window's status label.
    std::function<void(const QString& text)> statusText;
    // After a test-type choice reloaded the configuration: reload the bin tables and reject bins, recompute the
    // spectrometer's device number.
    std::function<void()> reloaded;
    // Spectrometer open / close of types 9, 11 and 12 (defaults: UcoreOpen/UcoreClose, tormixopen/tormixClose,
    // quarnelopen/quarnelClose).
    std::function<int(int type)> openSpectrometer;
    std::function<void(int type)> closeSpectrometer;
  };
  void SetWiring(Wiring w);

  // What the operator is asked; tests put their own in place.
  struct Prompts {
    std::function<void(const QString& caption, const QString& text)> warn;  // warning icon
    // File of a "*.set" record: save true for the save dialog. Empty when cancelled.
    std::function<QString(bool save)> askFile;
  };
  void SetPrompts(Prompts p);

  // ---- Handlers ----
  void FormShow();         // fills the boxes from ConfigPara
  void BitBtn1Click();     // OK
  void Button1Click();     // cancel
  void Button4Click();     // save the settings record
  void Button5Click();     // load the settings record
  void ComboBox2Change();  // choose the test type the list shows

  // The main window's language switch: captions, group titles, labels and buttons from the language table; the
  // station-kind list and the judged/shown group titles by the configured language.
  void Retranslate(const TLanguageSet& t);

  // ---- Controls, by their form names (Edit1..Edit53, CheckBox1..CheckBox18, RadioButton1..RadioButton8) ----
  QLineEdit* Edit(int n) const;
  QCheckBox* Check(int n) const;
  QRadioButton* Radio(int n) const;
  QComboBox* TestTypeList() const { return comboBox2_; }
  QComboBox* CableList() const { return comboBox1_; }
  QComboBox* SdcmList() const { return sdcm_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void Build();
  void Couple(int judge, int show);
  void ApplyCoupling();
  void ModeChanged();
  void Warn(const QString& text);
  bool English() const;
  bool FillRecordFromBoxes(TSettingsRecord& r);
  // A number box filled with text standing for value: while the text is not edited, the box gives that value
  // exactly, not what its rounded text reads as.
  void ShowValue(int edit, double value, const QString& text);
  std::optional<double> BoxValue(int edit) const;
  // What the controls showed when the dialog was filled; a control the operator left alone keeps its stored value.
  void RememberShownControls();
  void ShowRecord(const TSettingsRecord& r);
  void ReopenSpectrometer(int oldType, int newType);

  Wiring wiring_;
  Prompts prompts_;
  std::map<int, QLineEdit*> edits_;
  std::map<int, QCheckBox*> checks_;
  std::map<int, QRadioButton*> radios_;
  std::map<int, std::pair<QString, double>> shownValues_;
  std::map<int, bool> shownChecks_;
  std::map<int, bool> shownRadios_;
  int shownComboBox1_ = -1, shownComboBox2_ = -1, shownSdcm_ = -1;
  std::vector<std::function<void(const TLanguageSet&)>> retranslators_;
  QGroupBox* judge_ = nullptr;
  QGroupBox* show_ = nullptr;
  QGroupBox* groupBox7_ = nullptr;
  QGroupBox* groupBox8_ = nullptr;
  QComboBox* sdcm_ = nullptr;
  QComboBox* comboBox1_ = nullptr;
  QComboBox* comboBox2_ = nullptr;
};

}  // namespace kqb::ui
