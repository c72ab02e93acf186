// How a tool library shows its window in a host process.
//
// The rule: when the process already has a QApplication, the window is shown modeless and the call returns at
// once; the host's event loop serves it. When there is none (a host without Qt), the library creates one for
// the rest of the process and runs a local event loop until the window is closed (hidden), then returns.
// A process with a QCoreApplication but no widget application cannot show windows: a message goes to stderr and
// nothing is shown.
#pragma once
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>

namespace kqb::cal {

// Makes sure a widget application exists; false when none can be had (see above).
bool EnsureWidgetApplication();

// Shows the window centred on the screen; runs the local loop when this library created the application.
void ShowToolWindow(QWidget* window);

// Message boxes of the tools: a box by default; tests replace it to collect the texts.
using MessageSink = std::function<void(const QString& text, const QString& caption, QMessageBox::Icon icon)>;
void ShowBox(QWidget* parent, const QString& text, const QString& caption, QMessageBox::Icon icon);
void SetMessageSink(MessageSink sink);

}  // namespace kqb::cal
