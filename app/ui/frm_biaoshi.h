// Window Tfrmbiaoshi; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmbiaoshi : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmbiaoshi(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
