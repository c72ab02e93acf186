// Tests that run the station simulator kqbsim as a process: where the program is, a station folder with its
// port folder and fixture, starting it and waiting for its "ready" line, control commands over its unix socket,
// and stopping it. Also the plain child-process calls those tests use for their own host programs.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kqb::simtest {

namespace fs = std::filesystem;

// $KQB_TEST_BIN/kqbsim when KQB_TEST_BIN is set; else bin/kqbsim beside the tests folder of this executable,
// else kqbsim beside it. The path is returned whether or not the file exists.
fs::path FindSimulator();

// A unix socket path in the temporary folder, unique to this process and `tag`, short enough (107 bytes at most)
// whatever the depth of the build folder or the length of a test's name.
std::string ShortSocketPath(const std::string& tag);

// Writes the lines, each ended with CR LF.
void WriteLines(const fs::path& file, const std::vector<std::string>& lines);

// Reads what a child writes to `fd` until it closes it, `until` has been seen, or `timeoutMs` has passed.
std::string ReadAll(int fd, int timeoutMs, const std::string& until = "");

// Starts argv[0] in `cwd` (empty: this process's) with its stdout on a pipe whose read end goes to `outFd`.
// `env` is set in the child; an empty value unsets the variable. -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& cwd, const std::map<std::string, std::string>& env,
            int& outFd);

// What a child process that ran to its end printed.
struct ProcessRun {
  bool started = false;
  int exitCode = -1;               // -1 as well when it ended by a signal
  std::vector<std::string> lines;  // its output split at each newline
};

// Starts argv as Spawn does, runs `during` (when given) in this process while the child works, reads its output
// until it closes it or `timeoutMs` has passed, and waits for it.
ProcessRun RunToEnd(const std::vector<std::string>& argv, const fs::path& cwd,
                    const std::map<std::string, std::string>& env, int timeoutMs = 120000,
                    const std::function<void()>& during = {});

// The output of a driver host program: one line per call, "<call> <rc> ...", and each result record as
// "record" followed by its values.
struct HostRun {
  int exitCode = -1;
  std::vector<std::string> lines;
  std::vector<std::vector<double>> records;
  // The first line that starts with `prefix`, empty when none does.
  std::string Find(const std::string& prefix) const;
  // The return codes of every line of `call`, in order.
  std::vector<int> All(const std::string& call) const;
  // How many lines are exactly `line`.
  int Count(const std::string& line) const;
};

// Runs a host program to its end (as RunToEnd) and parses its output.
HostRun RunHost(const std::vector<std::string>& argv, const fs::path& cwd,
                const std::map<std::string, std::string>& env, const std::function<void()>& during = {});

// One control command to a simulator's socket: the answer line without its newline, or `onFailure` when the
// socket cannot be reached.
std::string Control(const std::string& socket, const std::string& command,
                    const std::string& onFailure = "connect failed");

// A station folder for one test: the folder and its "com" port folder, created when missing (what is there stays).
struct StationDir {
  explicit StationDir(fs::path root);
  // Writes the fixture text into the folder as `name`; its path.
  fs::path WriteFixture(const std::string& text, const std::string& name = "fixture.ini") const;
  fs::path root;
  fs::path com;
};

struct SimOptions {
  fs::path binary;                         // empty: FindSimulator()
  fs::path comDir;                         // --comdir
  fs::path fixture;                        // --fixture
  std::string socket;                      // --socket, left out when empty
  fs::path transcript;                     // --transcript, left out when empty
  fs::path cwd;                            // empty: this process's
  std::map<std::string, std::string> env;  // for the simulator; an empty value unsets
  int readyTimeoutMs = 10000;
};

// One kqbsim process; stopped with SIGTERM when destroyed.
class SimProcess {
 public:
  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() { Stop(); }

  // Starts the simulator and waits for its "ready" line; true once it came. Output() tells what it printed.
  bool Start(const SimOptions& options);
  bool Ready() const { return ready_; }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }
  const std::string& Socket() const { return socket_; }

  // One control command on this simulator's socket.
  std::string Control(const std::string& command, const std::string& onFailure = "connect failed") const;

  // SIGTERM and wait: the waitpid status, -1 when no process ran.
  int Stop();
  // Waits for the process to end by itself: the waitpid status, -1 when no process ran.
  int Wait();

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string output_;
  std::string socket_;
};

}  // namespace kqb::simtest
