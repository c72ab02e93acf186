// One running station program per user session: a lock file held with flock() and a local socket, both named
// from "kqb7050 korvane". The first start holds the lock and answers on the socket; a later start asks the
// first to come to the front, waits a bounded time for its answer, appends its line to the kqb7050 file and
// ends, before it creates any window or touches any serial port.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace kqb {

inline constexpr const char* kSingleInstanceName = "kqb7050 korvane";

// The line a second start appends: "[mm-dd hh:mm:ss]  MultInst Terminate the Tarvelon" CR LF (local time).
std::string SecondInstanceLogLine(std::chrono::system_clock::time_point when);

// Whether path is a folder (not a link) owned by this user that no one else may write.
bool IsPrivateFolder(const std::filesystem::path& path);
// The guard's own folder when there is no usable $XDG_RUNTIME_DIR: /tmp/kqb-<uid>, created with mode 0700 (and set
// to 0700 when it is ours with a wider mode). Empty when it cannot be made private (someone else made it, or a
// link stands there).
std::filesystem::path GuardFolderOfOurOwn();

class SingleInstanceGuard {
 public:
  enum class Role {
    kFirst,      // this process holds the lock and answers later starts
    kSecond,     // another instance runs; the hand-over is done (see Answered()) and this process should end
    kUnguarded,  // the lock could not be taken or tested (folder missing, no permission): start as usual
  };

  struct Options {
    std::string name = kSingleInstanceName;
    // Where the lock and the socket lie. Empty: $XDG_RUNTIME_DIR when it is a folder of this user that no one else
    // may write, else GuardFolderOfOurOwn(); with neither the start is unguarded.
    std::filesystem::path folder;
    std::filesystem::path logFile;               // empty: DriveCPath("kqb7050.txt")
    std::chrono::milliseconds answerWait{5000};  // how long a second start waits for the first's answer
  };

  SingleInstanceGuard();
  explicit SingleInstanceGuard(Options options);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // Takes the lock, or hands over to the running instance. A second start sends "1", waits up to answerWait for
  // "2", then appends its line to the log file, whether the answer came or not. Call once.
  Role Start();

  // First instance: answers every later start on a thread of its own. onAnnounce runs on that thread, before the
  // answer "2" is sent, and must not block (post the come-to-front work to the user-interface thread).
  void Listen(std::function<void()> onAnnounce);

  // Stops answering (also done by the destructor).
  void StopListening();

  // Second instance: whether the first answered within the wait.
  bool Answered() const { return answered_; }

  std::filesystem::path LockPath() const;
  std::filesystem::path SocketPath() const;

 private:
  void ServeLoop();
  bool HandOver();

  Options options_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  bool answered_ = false;
  std::function<void()> onAnnounce_;
  std::thread server_;
};

}  // namespace kqb
