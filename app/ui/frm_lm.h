// Window Tfrm_lm; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrm_lm : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_lm(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
