// Window TestConditionsDialog, "测试条件设置": chooses the LED's supply (the tester board or one of the three
// programmable supply families), opens and programmes an external supply, takes the electrical settings and starts the
// test-conditions job. Created at start and kept for the whole process; the main window's test-conditions
// command shows it modally (after setting TestBusy). The logic lives in app/engine/power_supply.h; this class only
// moves it between the boxes and the record.
#pragma once
#include <QDialog>
#include <QString>
#include <functional>

#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/power_supply.h"
#include "platform/clock.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kqb::ui {

class TestConditionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TestConditionsDialog(QWidget* parent = nullptr);

  // What the dialog works on and the parts of the main window it touches. Unset callbacks do nothing.
  struct Links {
    TConfigPara* cfg = nullptr;               // default: the program's ConfigPara
    SupplyCalls* supplies = nullptr;          // default: LinkedSupplies()
    const TLanguageSet* texts = nullptr;      // default: the program's LanguageSet
    Clock* clock = nullptr;                   // pauses between the supply calls; default: CurrentClock()
    std::function<void()> uncheckLeakageBox;  // the main window's CheckBox2
    // The main window's current (Edit18), reverse-voltage (Edit19) and integration-time (Edit27) boxes.
    std::function<void(const QString& current, const QString& reverse, const QString& time)> setMainBoxes;
    std::function<void(const QString&)> showStatus;  // the main window's status label (empty text clears it)
    std::function<bool()> jobRunning;                // TestThread is set; default: JobRunning()
    std::function<void()> startJob;                  // starts job mode 9 (sets TestBusy)
    std::function<void(const QString&)> showTip;     // default: a warning box with the caption "提示" / "tip"
  };
  void SetLinks(Links links) { links_ = std::move(links); }

  // Captions, group titles, labels and buttons from the language table (the form's own captions are Chinese).
  void Retranslate(const TLanguageSet& texts);

 public slots:
  void FormShow();
  void Button1Click();  // confirm
  void Button2Click();  // close
  void FormClose();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int result) override;  // every way of closing runs FormClose

 private:
  TConfigPara& Cfg();
  const TLanguageSet& Texts() const;
  void Tip(const QString& text);
  int CheckedSupply() const;

  Links links_;
  QLabel* Label1;        // the warning
  QGroupBox* GroupBox1;  // 电源选择
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton4;
  QRadioButton* RadioButton5;
  QRadioButton* RadioButton6;
  QLabel* Label2;
  QComboBox* cb2;
  QLabel* Label3;
  QComboBox* ComboBox1;
  QCheckBox* CheckBox1;
  QGroupBox* GroupBox2;  // 测试参数
  QLabel* Label4;
  QLineEdit* Edit27;
  QLabel* Label5;
  QLineEdit* Edit18;
  QLabel* Label6;
  QLineEdit* Edit19;
  QLabel* Label7;
  QLineEdit* Edit1;
  QLabel* Label8;
  QLineEdit* Edit2;
  QLabel* Label9;
  QLineEdit* Edit3;
  QGroupBox* GroupBox3;  // 电压选择（主机供电）
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QPushButton* Button1;
  QPushButton* Button2;
};

}  // namespace kqb::ui
