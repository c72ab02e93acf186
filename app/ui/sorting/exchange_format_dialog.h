// Window ExchangeFormatDialog, "Form5": the export/import format of the sorting-parameter editor ("zst" = 1, the byte
// copy of the settings file; "Excel" = 2, the grid CSV). Created at start and kept for the whole process.
//
// Entry: Execute() shows it modally and returns the format in force afterwards (showing it runs FormShow). "确定"
// stores the checked format in the configuration record and as [Dian] geshi of "KQB7100.ini"; "取消" only closes, so
// the previous format stays in force.
#pragma once
#include <QDialog>
#include <functional>

class QPushButton;
class QRadioButton;

namespace kqb {
struct TConfigPara;
class TLanguageSet;
}  // namespace kqb

namespace kqb::ui {

class ExchangeFormatDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ExchangeFormatDialog(QWidget* parent = nullptr);

  // The record whose geshi it shows and stores (default: the program's ConfigPara) and the language texts of the
  // buttons (null: Chinese).
  void Attach(TConfigPara* cfg, const TLanguageSet* lang = nullptr);

  // Shows the dialog modally; returns the stored format (1 or 2).
  int Execute();
  // The stored format: 2 when geshi is 2, else 1.
  int Format() const;

  void FormShow();      // checks the radio button of geshi
  void Button1Click();  // "确定": store the checked format, close
  void Button2Click();  // "取消": close

  // Writes [Dian] geshi from the record; default: the configuration writer. A failed write is reported by warn.
  std::function<bool(const TConfigPara&)> writeGeshi;
  std::function<void(const QString& caption, const QString& text)> warn;

  QRadioButton* RadioButton1 = nullptr;  // "zst"
  QRadioButton* RadioButton2 = nullptr;  // "Excel"
  QPushButton* Button1 = nullptr;        // "确定"
  QPushButton* Button2 = nullptr;        // "取消"

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TConfigPara* cfg_ = nullptr;
  const TLanguageSet* lang_ = nullptr;
};

}  // namespace kqb::ui
