// Window Tfrmdaba; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmdaba : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmdaba(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
