// Window Ttestset; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Ttestset : public QDialog {
  Q_OBJECT
 public:
  explicit Ttestset(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
