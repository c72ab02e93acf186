// Window Tfrmfenji; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmfenji : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmfenji(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
