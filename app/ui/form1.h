// Window TForm1; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class TForm1 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
