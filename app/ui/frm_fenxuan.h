// Window Tfrmfenxuan; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmfenxuan : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmfenxuan(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
