// Aids for the demo and for looking at the main window without a screen, set by scripts/demo through the
// environment; unset, they do nothing, and nothing of the station's work depends on them:
//   KQB_DEMO_START=1  one sorting run (as F2) once the port search has ended;
//   KQB_SCREENSHOT    a PNG file the window is grabbed into after every measurement run (the analysis page above
//                     the flow list);
//   KQB_DEMO_CLOSE=1  the window closes after the first run's picture.
#pragma once

namespace kqb::ui {

class MainWindow;

class DemoAids {
 public:
  explicit DemoAids(MainWindow& window) : window_(window) {}
  // After every job of the window (job mode), unless the window is closing.
  void AfterJob(int mode);

 private:
  MainWindow& window_;
  bool started_ = false;
};

}  // namespace kqb::ui
