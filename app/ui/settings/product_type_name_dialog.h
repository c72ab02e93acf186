// Window TestTypeNameDialog "保存测试类型", the name box of the main window's test-type save; created at start and kept
// for the whole process. One name box "测试类型：" and the button "保存", which closes it with OK.
//
// The main window asks for a name with AskName (its askTestType prompt):
//   prompts.askTestType = [d = forms->testTypeName](QString& name) { return d->AskName(name); };
// and checks the name with IsSafeTestTypeName (app/engine/product_types.h) before it saves anything.
#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kqb {
class TLanguageSet;
}

namespace kqb::ui {

class TestTypeNameDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TestTypeNameDialog(QWidget* parent = nullptr);

  // Shows the dialog modally with an empty box; true with the name (blanks around it removed) when it closed
  // with "保存".
  bool AskName(QString& name);

  // The main window's language switch: caption and label from the language table, the button by language.
  void Retranslate(const TLanguageSet& t, bool english);

  QLineEdit* NameBox() const { return edit1_; }
  QString Name() const;

 private:
  QLineEdit* edit1_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace kqb::ui
