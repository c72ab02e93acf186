// Window TForm2; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
