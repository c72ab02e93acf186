// Window Tscreen1; created at start and kept for the whole process.
#pragma once
#include <QWidget>

namespace kqb::ui {

class Tscreen1 : public QWidget {
  Q_OBJECT
 public:
  explicit Tscreen1(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
