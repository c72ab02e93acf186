// The user interface's side of the job host: every call is carried out on the user-interface thread while the job
// thread waits, as a blocking queued call would. Unlike Qt::BlockingQueuedConnection, the wait ends as soon as
// shutdown begins: a call not yet started is dropped and the job thread goes on, so the user-interface thread may
// then wait for the job to end without a deadlock. From then on every call returns at once without touching a
// widget. The host must outlive every job thread that uses it.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "app/engine/host.h"

namespace kqb::ui {

class QtJobHost : public JobHost {
 public:
  // mainWindow holds the controls by their names: Label129, Edit27, Edit2, cb3, CheckBox2, lstdata, stbar.
  // screen is the second-screen window (its flow list lstdata), or nullptr. Create on the user-interface thread.
  QtJobHost(QWidget* mainWindow, QWidget* screen);
  ~QtJobHost() override;

  // Message boxes take their caption from the language table; until the table is filled, English ("tip") when
  // set, else Chinese ("提示").
  void SetEnglish(bool english) { english_ = english; }
  // The result handler of the main window; runs on the user-interface thread while the job waits.
  void SetResultHandler(std::function<void(int position, int code)> handler) { resultHandler_ = std::move(handler); }
  // Runs on the user-interface thread after a job ended; the job does not wait for it.
  void SetJobFinishedHandler(std::function<void()> handler) { finishedHandler_ = std::move(handler); }
  // A job dialog and the object name of its status label (empty: the dialog has none, its status shows nowhere).
  void SetDialog(JobDialog dialog, QWidget* widget, const QString& statusLabel);

  // From here on no call touches a widget. Call on the user-interface thread when the program begins to close.
  void BeginShutdown();
  bool ShuttingDown() const { return shutdown_.load(); }

  void ShowStatus(std::string_view text) override;
  void ShowStatusPanel(int panel, std::string_view text) override;
  void ShowDialogStatus(JobDialog dialog, std::string_view text) override;
  void CloseDialog(JobDialog dialog) override;
  void ShowIntegrationTime(int ms) override;
  void SelectTesterPort(int index) override;
  std::string ReadPositionList() override;
  bool ReadLeakageBox() override;
  std::optional<std::string> ReadTopFlowRow(int station) override;
  void ShowTip(std::string_view text) override;
  void ShowError(std::string_view message) override;
  void PositionResult(int position, int code) override;
  void JobFinished() override;

 private:
  // Runs fn on the user-interface thread and waits; at once when already there; not at all after shutdown began.
  void OnUiThread(const std::function<void()>& fn);
  void MessageBox(const QString& text);

  std::unique_ptr<QObject> context_;
  QPointer<QWidget> main_;
  QPointer<QWidget> screen_;
  struct DialogRef {
    QPointer<QWidget> widget;
    QString statusLabel;
  };
  std::map<JobDialog, DialogRef> dialogs_;
  std::function<void(int, int)> resultHandler_;
  std::function<void()> finishedHandler_;
  std::atomic<bool> shutdown_{false};
  std::mutex mutex_;  // guards the call states and waiters_
  std::condition_variable cv_;
  int waiters_ = 0;
  std::atomic<bool> english_{false};
};

}  // namespace kqb::ui
