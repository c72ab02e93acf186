// Window TForm3; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
