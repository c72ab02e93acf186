// Window IdentificationDialog, "产品标识": the product identification printed in the report. Created at start
// and kept for the whole process; closing hides it. Shown, it holds the stored identification; OK stores the
// boxes in BiaoShi and in [Testsign] of "KQB7100.ini"; Close stores nothing.
#pragma once
#include <QDialog>
#include <filesystem>
#include <functional>

#include "app/engine/config.h"
#include "app/engine/language.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kqb::ui {

class IdentificationDialog : public QDialog {
  Q_OBJECT
 public:
  explicit IdentificationDialog(QWidget* parent = nullptr);

  // The record and file the dialog works on; default the process-wide BiaoShi and "KQB7100.ini" in AppPath().
  void Bind(TBiaoShi* record, std::filesystem::path ini = {});
  // The box shown when [Testsign] cannot be written; default a warning box.
  void SetWarn(std::function<void(const QString& caption, const QString& text)> warn) { warn_ = std::move(warn); }

  // The language table's texts on the captions.
  void Retranslate(const TLanguageSet& t);

  void FormShow();      // boxes from the record, unit label "℃"
  void Button1Click();  // "确定(&O)"
  void Button2Click();  // "关闭(&C)"

  QLineEdit* Box(int i) const { return i >= 0 && i < 7 ? edits_[i] : nullptr; }  // model .. organisation
  QPlainTextEdit* NoteBox() const { return note_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TBiaoShi& Record() const;

  TBiaoShi* record_ = nullptr;
  std::filesystem::path ini_;
  std::function<void(const QString&, const QString&)> warn_;
  QLabel* title_ = nullptr;
  QLabel* labels_[8] = {};
  QLabel* tempUnit_ = nullptr;
  QLabel* humUnit_ = nullptr;
  QLineEdit* edits_[7] = {};
  QPlainTextEdit* note_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace kqb::ui
