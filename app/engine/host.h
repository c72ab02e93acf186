// What the measurement job needs from the windows, without knowing them. The user interface implements every
// call synchronously on its own thread: the job goes on only when the call is done. Once the program's shutdown
// has begun, every call returns at once (reads give their empty answer) without touching a window.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kqb {

// The code of the result message (the second parameter of WM_USER+1).
enum PositionResultCode : int {
  kPositionFailed = 1,    // measured, failed the judgement
  kPositionUnjudged = 1,  // measured without a judgement (the spectrometer check); the windows take it as 1
  kPositionPassed = 2,
  kPositionNoResult = 5,  // the relay was not switched or the measurement failed
};

// The job dialogs whose status label a job writes and which a job may close.
enum class JobDialog {
  TestConditions,     // TestConditionsDialog, test conditions
  FluxCalibration,    // FluxCalibrationDialog
  ColourCalibration,  // ColourCalibrationDialog, label stinfo
  PositionFlux,       // PositionFluxDialog, label RzLabel1
  RaFactor,           // RaFactorDialog
  OpticalPower,       // OpticalPowerDialog
};

class JobHost {
 public:
  virtual ~JobHost() = default;

  // The main window's status label (Label129).
  virtual void ShowStatus(std::string_view text) = 0;
  // A panel of the main window's status bar (stbar; panel 1 takes the serial-port texts).
  virtual void ShowStatusPanel(int panel, std::string_view text) = 0;
  // The status label of a job dialog.
  virtual void ShowDialogStatus(JobDialog dialog, std::string_view text) = 0;
  virtual void CloseDialog(JobDialog dialog) = 0;
  // The main window's integration-time box (Edit27), in ms.
  virtual void ShowIntegrationTime(int ms) = 0;
  // Selects entry index of the main window's tester-port list (cb3).
  virtual void SelectTesterPort(int index) = 0;

  // The main window's positions box (Edit2).
  virtual std::string ReadPositionList() = 0;
  // The main window's leakage box (CheckBox2).
  virtual bool ReadLeakageBox() = 0;
  // The caption of the top row of the flow list: the second-screen window's when it is visible and station is 2,
  // else the main window's. nullopt when that list is empty.
  virtual std::optional<std::string> ReadTopFlowRow(int station) = 0;

  // Message box with the caption "提示" / "tip" and the warning icon; returns when the operator closed it.
  virtual void ShowTip(std::string_view text) = 0;
  // "Error：" followed by the message, in the same kind of box.
  virtual void ShowError(std::string_view message) = 0;

  // The result message for one position (from 1) of the current station; returns when the main window has
  // graded and shown it.
  virtual void PositionResult(int position, int code) = 0;

  // The job has ended (pointer emptied, busy flag cleared). Does not wait.
  virtual void JobFinished() = 0;
};

}  // namespace kqb
