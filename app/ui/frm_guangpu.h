// Window Tfrmguangpu; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmguangpu : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmguangpu(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
