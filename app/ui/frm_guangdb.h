// Window Tfrmguangdb; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmguangdb : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmguangdb(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
