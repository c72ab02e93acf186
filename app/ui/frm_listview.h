// Window Tfrm_listview; created at start and kept for the whole process.
#pragma once
#include <QWidget>

namespace kqb::ui {

class Tfrm_listview : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_listview(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
