// The adapter's message box: the calibration's two messages ("请增大积分时间!", "请减小积分时间!") shown with an
// OK button. In a program with a QApplication it is a Qt box, raised in the application's thread and waited for;
// without one (a console host, a test) the text goes to stderr as one line.
#pragma once
#include <string>

namespace kqb::emission {

void ShowMessageBox(const std::string& utf8Text);

}  // namespace kqb::emission
