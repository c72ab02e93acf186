#include "app/ui/main/qt_job_host.h"
#include "app/engine/log.h"
#include "platform/exception_text.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QThread>

#include "app/engine/language.h"

namespace kqb::ui {
namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

template <typename T>
T* Find(QWidget* parent, const char* name) {
  return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace

QtJobHost::QtJobHost(QWidget* mainWindow, QWidget* screen)
    : context_(std::make_unique<QObject>()), main_(mainWindow), screen_(screen) {}

QtJobHost::~QtJobHost() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    shutdown_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return waiters_ == 0; });
  }
  context_.reset();  // drops the calls still queued
}

void QtJobHost::SetDialog(JobDialog dialog, QWidget* widget, const QString& statusLabel) {
  dialogs_[dialog] = DialogRef{widget, statusLabel};
}

void QtJobHost::BeginShutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  shutdown_ = true;
  cv_.notify_all();
}

void QtJobHost::OnUiThread(const std::function<void()>& fn) {
  if (shutdown_) return;
  QObject* ctx = context_.get();
  if (QThread::currentThread() == ctx->thread()) {
    fn();
    return;
  }
  struct CallState {
    bool started = false, done = false, abandoned = false;
  };
  auto state = std::make_shared<CallState>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutdown_) return;
    ++waiters_;
  }
  QMetaObject::invokeMethod(
      ctx,
      [this, state, &fn] {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (state->abandoned || shutdown_) return;  // the caller has gone on, or no widget may be touched
          state->started = true;
        }
        try {
          fn();  // the caller waits until done, so what fn refers to is alive
        } catch (...) {
          // The job waits for this call whatever it did: the job goes on, the log says what the window lost.
          WriteLog("a job's call to the window failed: " + CurrentExceptionText(), kLogSystem);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        state->done = true;
        cv_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return state->done || (shutdown_ && !state->started); });
  if (!state->done) state->abandoned = true;
  --waiters_;
  cv_.notify_all();
}

void QtJobHost::ShowStatus(std::string_view text) {
  const QString t = Q(text);
  OnUiThread([&] {
    if (auto* l = Find<QLabel>(main_, "Label129")) l->setText(t);
  });
}

void QtJobHost::ShowStatusPanel(int panel, std::string_view text) {
  const QString t = Q(text);
  OnUiThread([&] {
    // A panel is a label named stbar<n> inside the status bar; without one the bar shows the text.
    if (auto* l = Find<QLabel>(main_, ("stbar" + std::to_string(panel)).c_str())) {
      l->setText(t);
    } else if (auto* bar = Find<QStatusBar>(main_, "stbar")) {
      bar->showMessage(t);
    }
  });
}

void QtJobHost::ShowDialogStatus(JobDialog dialog, std::string_view text) {
  const QString t = Q(text);
  OnUiThread([&] {
    const auto it = dialogs_.find(dialog);
    // A dialog without a status label shows nothing (an empty name would find any unnamed label of it).
    if (it == dialogs_.end() || !it->second.widget || it->second.statusLabel.isEmpty()) return;
    if (auto* l = it->second.widget->findChild<QLabel*>(it->second.statusLabel)) l->setText(t);
  });
}

void QtJobHost::CloseDialog(JobDialog dialog) {
  OnUiThread([&] {
    const auto it = dialogs_.find(dialog);
    if (it != dialogs_.end() && it->second.widget) it->second.widget->close();
  });
}

void QtJobHost::ShowIntegrationTime(int ms) {
  OnUiThread([&] {
    if (auto* e = Find<QLineEdit>(main_, "Edit27")) e->setText(QString::number(ms));
  });
}

void QtJobHost::SelectTesterPort(int index) {
  OnUiThread([&] {
    auto* c = Find<QComboBox>(main_, "cb3");
    if (c && index >= 0 && index < c->count()) c->setCurrentIndex(index);
  });
}

std::string QtJobHost::ReadPositionList() {
  std::string out;
  OnUiThread([&] {
    if (auto* e = Find<QLineEdit>(main_, "Edit2")) out = e->text().toStdString();
  });
  return out;
}

bool QtJobHost::ReadLeakageBox() {
  bool out = false;
  OnUiThread([&] {
    if (auto* c = Find<QCheckBox>(main_, "CheckBox2")) out = c->isChecked();
  });
  return out;
}

std::optional<std::string> QtJobHost::ReadTopFlowRow(int station) {
  std::optional<std::string> out;
  OnUiThread([&] {
    QWidget* owner = (screen_ && screen_->isVisible() && station == 2) ? screen_.data() : main_.data();
    auto* view = Find<QAbstractItemView>(owner, "lstdata");
    if (!view || !view->model() || view->model()->rowCount() == 0) return;
    out = view->model()->index(0, 0).data().toString().toStdString();
  });
  return out;
}

void QtJobHost::MessageBox(const QString& text) {
  // The language table's caption once the main window has built it; before that the host's own choice.
  QString caption = QString::fromStdString(LanguageSet.TextTip);
  if (caption.isEmpty()) caption = english_ ? QStringLiteral("tip") : QStringLiteral("提示");
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, main_.data());
  box.setObjectName(QStringLiteral("JobTip"));
  box.exec();
}

void QtJobHost::ShowTip(std::string_view text) {
  const QString t = Q(text);
  OnUiThread([&] { MessageBox(t); });
}

void QtJobHost::ShowError(std::string_view message) {
  const QString t = QStringLiteral("Error：") + Q(message);
  OnUiThread([&] { MessageBox(t); });
}

void QtJobHost::PositionResult(int position, int code) {
  OnUiThread([&] {
    if (resultHandler_) resultHandler_(position, code);
  });
}

void QtJobHost::JobFinished() {
  if (shutdown_ || !context_) return;
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        if (!shutdown_ && finishedHandler_) finishedHandler_();
      },
      Qt::QueuedConnection);
}

}  // namespace kqb::ui
