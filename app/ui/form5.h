// Window TForm5; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm5(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
