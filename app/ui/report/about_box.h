// Window AboutBox, "关于": the about box, a picture and four lines of text, closed by its close box. The about command
// shows a fresh one modally and frees it afterwards (actaboutExecute).
#pragma once
#include <QDialog>
#include <functional>

class QLabel;

namespace kqb::ui {

// The software version text of the about box.
inline constexpr const char* kSoftwareVersion = "V1.0.0";

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);

  // The about command: a new box, shown modally, deleted when it closes. run replaces exec() in tests.
  static int actaboutExecute(QWidget* parent, const std::function<int(QDialog&)>& run = {});

  QLabel* Line(int i) const { return i >= 0 && i < 4 ? lines_[i] : nullptr; }

 private:
  QLabel* picture_ = nullptr;
  QLabel* lines_[4] = {};
};

}  // namespace kqb::ui
