// The measurement job: one background worker per job (sorting runs, spectrometer check, relay reset, port
// search, test conditions, calibrations, tester timings), its common prologue and ending, the runs over the
// fixture positions with their judgement, and the result message to the main window.
//
// Ownership: TestThread is a handle owned by the user-interface thread. A starter stores it before the worker
// starts, so the job can never end before it is set; the worker never frees it. The worker's ending clears
// TestBusy, tells the host (JobFinished) and, as its very last act, marks the job finished; the handle is emptied
// in the user-interface thread (after JobFinished, or by the next starter). A stop request goes to the handle,
// which lives as long as the user-interface thread holds it.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/engine/acquisition.h"
#include "app/engine/boards.h"
#include "app/engine/config.h"
#include "app/engine/host.h"
#include "app/engine/language.h"
#include "app/engine/startframe.h"
#include "platform/clock.h"

namespace kqb {

// The result message of the original windows (WM_USER + 1).
inline constexpr int kTestMessage = 1025;

// What a job works with. Everything outlives the job (process globals in the program, test fixtures in tests).
struct JobEnvironment {
  JobHost* host = nullptr;
  Boards* boards = nullptr;
  BoardLine* testerLine = nullptr;  // the tester port, for the buffer clearing of the end step
  SpectrometerCalls* spectrometers = nullptr;
  ExternalSupply* supply = nullptr;  // external power supply; null with the tester board as supply
  TConfigPara* cfg = nullptr;
  TPositionArrays* arrays = nullptr;
  TTestMsg* msg = nullptr;
  const TLanguageSet* texts = nullptr;
  Clock* clock = nullptr;  // null: CurrentClock()
};

class TTestThread;

// Body of a job mode filled by the dialogs' own code (modes 9 to 12). Runs after the prologue in the job thread;
// an exception that escapes it switches the supply output off.
using JobBody = std::function<void(TTestThread& job, JobEnvironment& env)>;
// Installs (or, with an empty body, removes) the body of mode 9, 10, 11 or 12. Call while no job runs.
void SetJobBody(int mode, JobBody body);

class TTestThread {
 public:
  TTestThread(int mode, JobEnvironment env);
  ~TTestThread();  // joins the worker
  TTestThread(const TTestThread&) = delete;
  TTestThread& operator=(const TTestThread&) = delete;

  int Mode() const { return mode_; }
  // Stop request: the run notices it before its next position.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // The job has run its ending (TestBusy cleared).
  bool Finished() const { return finished_.load(); }
  // The job has told the host that it ended (JobFinished); only its return is left.
  bool Reported() const { return reported_.load(); }
  void Join();

  // --- the job's routines (job thread) ---
  void Execute();
  void RunAllPositions();
  void RunFlaggedPositions();
  void RunListedPositions(const std::string& list);
  bool RunSpectrumCheck();

  JobEnvironment& Env() { return env_; }
  Acquisition& Acq() { return acquisition_; }
  // With the tester board as supply nothing happens; otherwise the external supply's output.
  void SetSupplyOutput(bool on);
  // The tester board takes the test current with the timings; the external supplies through their library.
  int SetTestCurrent();

 private:
  friend bool StartJob(int mode, const JobEnvironment& env);
  void Start();
  void Prologue();
  // The prologue run by StartJob on the caller's (user-interface) thread, so that the per-position arrays and
  // the station's values are resized and re-read while no window reads them; the worker then skips it.
  void PrepareOnCaller();
  void Ending();
  // One position of a run: false when the run must end (fixture out); the end step then follows.
  enum class PositionEnd { Next, FixtureOut, SupplySilent, SpectrometerSilent };
  PositionEnd RunPosition(int p, int mode);
  // The external supply is opened (its identity asked) before a run or calibration uses it; false, with the
  // message naming the supply and its port, when it does not answer. True with the tester board as supply.
  bool OpenExternalSupply();
  // The supply named in the settings does not answer: logged, in the status bar and in a tip.
  void ReportSupplySilent(bool midRun);  // midRun: relays switched, the output on
  // A run stopped by a silent supply or spectrometer: all relays opened, no end text.
  void CloseAfterSupplyStopped();
  // A run that noticed a stop request: says so, so the status does not keep saying that it tests.
  void StoppedOnRequest();
  // Three spectrometer failures in a row: logged, in the status label and in a tip.
  void ReportSpectrometerSilent();
  // Closes the relays and switches an external supply's output off before a message box waits for the operator.
  void MakeSafeBeforeTip();
  // One position of the run gave no result: counted, and its text kept for the run's end text.
  void NoteFailedPosition(const std::string& text);
  // Clears the carried values so that a failed position is never shown with the previous LED's.
  void ClearMessage();
  bool Judge(TStationResults& res, int i);
  void StoreZero(TStationResults& res, int i);
  int ReadRunNumber();  // -1: the run number cannot be read
  void EndStep(const std::string& endText);
  Clock& Clk() { return env_.clock ? *env_.clock : CurrentClock(); }
  const TLanguageSet& T() const { return *env_.texts; }
  void Status(const std::string& s) { env_.host->ShowStatus(s); }

  const int mode_;
  JobEnvironment env_;
  Acquisition acquisition_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> reported_{false};
  bool prepared_ = false;  // written before the worker starts
  // The run's failures (job thread): positions without a result, the last one's text, and the spectrometer
  // failures since its last spectrum.
  int failedPositions_ = 0;
  std::string lastFailureText_;
  int spectrumFailuresInARow_ = 0;
  bool fixtureOut_ = false;
  static constexpr int kSpectrumFailuresToStop = 3;
  std::thread thread_;
};

// ---- Process state (user-interface thread unless said otherwise) ----

// The running job; empty when no job runs. Owned by the user-interface thread.
extern std::shared_ptr<TTestThread> TestThread;
// 1 while a job or a job dialog is busy (any thread).
extern std::atomic<int> TestBusy;
// The one measurement record.
extern TTestMsg* TestMsg;

// True while a job exists that has not finished. Empties TestThread (and joins the worker) once it has.
bool JobRunning();
// Starts a job: false (nothing started) while one runs; the caller shows "测试中,请稍候...". Otherwise sets
// TestBusy, stores TestThread, then starts the worker.
bool StartJob(int mode, const JobEnvironment& env);
// True when a retest run (mode 5) would measure at least one position: a retest flag of 1 at a position of the
// current station within the station's count. A flag left beyond the count (the stop command flags up to the larger
// station's count) starts nothing.
bool AnyPositionToRetest(const TConfigPara& cfg, const TPositionArrays& arrays);
// Stop request to the running job, if any (never to one that has ended).
void RequestStop();
// Closing the main window: the stop request, then waits until the job has ended (the current position finishes,
// no next one starts), so nothing the job uses is freed under it. Call it once the host answers its calls at once;
// serve, when given, runs between the checks (the window's event processing: the window shows that the program is
// closing, and a call queued just before shutdown began is still answered). No job is left afterwards.
void ShutdownJob(const std::function<void()>& serve = {});

// The judgement of one measured position: true passed. Stores the seven values in res at index i.
bool JudgeAndStore(const TConfigPara& cfg, const TTestMsg& msg, TStationResults& res, int i);

// The start-frame handler's guard: true when the tester port belongs to a running job (a stop/reset command may
// have cleared TestBusy while the job still finishes its position), so the frame handler must not read it.
bool TesterPortOwnedByJob();
// The start-frame handler's first steps with that guard: while a job owns the tester port nothing is read (taken
// false), whatever TestBusy says; otherwise TakeStartFrame.
StartFrameTake TakeStartFrameBesideJob(BoardLine& tester, std::atomic<int>& testBusy);

}  // namespace kqb
