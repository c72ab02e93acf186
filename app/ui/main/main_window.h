// Window MainWindow, "KQB7100": the station's main window; created at start and kept for the whole process. It owns
// the four serial ports of the boards, starts every measurement job (buttons, F1 to F3, the leakage box and the tester
// board's start frames), stops and resets runs, opens the settings, sorting, calibration and report commands and
// takes every result of a run.
//
// Start-up: the constructor does what needs no other window (language table, the measurement record, station 1,
// the position arrays). Attach hands over the bin model, the job host and the other windows and starts the port
// search; a window shown without Attach wires itself with its own job host and no bin model.
//
// Files: main_window.cpp the widgets, captions and language; main_commands.cpp the commands and the dialogs they
// open; main_runs.cpp the wiring, show and close, the runs and the start frames; main_views.cpp the pictures'
// read-outs; demo_aids.* what scripts/demo sets. What each result does to the displays is result_handler.*.
#pragma once
#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "app/engine/boards.h"
#include "app/engine/measurement_job.h"
#include "app/engine/spectrometer_types.h"
#include "platform/clock.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolBar;

namespace kqb {
class BinModel;
class PowerSupply;
}  // namespace kqb

namespace kqb::ui {

struct AppForms;
class QtJobHost;
class SecondScreenWindow;
class StationMapsWindow;
class PositionMaps;
class ResultDisplays;
class ResultHandler;
class FlowList;
class FlowListView;
class CieDiagram;
class SdcmView;
class SpectrumChart;
class DemoAids;

// The kind of run the operator started last with a button; it decides what a start frame "AON"/"BON" starts.
// Kept as a value (the status panel only shows its text), so a serial-port text in the same panel or a language
// switch never changes what the machine starts.
enum class RunMode { None, Single, Sorting, PhosphorSupplement };

struct MainWiring {
  BinModel* bins = nullptr;                    // the bin model of the result handler and the CIE picture
  QtJobHost* host = nullptr;                   // null: the window makes its own
  AppForms* forms = nullptr;                   // the dialogs the commands open; may be null in tests
  SecondScreenWindow* screen = nullptr;        // null: forms->secondScreen
  StationMapsWindow* mapWindow = nullptr;      // null: forms->stationMaps
  SpectrometerCalls* spectrometers = nullptr;  // null: LinkedSpectrometers()
  Clock* clock = nullptr;                      // null: CurrentClock()
};

// The open call of a spectrometer type with the linked libraries: 9 UcoreOpen (0: failed), 11 tormixopen,
// 12 quarnelopen, 13 RQ_Emission_Init (0: opened); any other type kDeviceNotAvailable.

// Fits a caption to a column of width pixels in the program's font: a label or button breaks onto at most lines
// lines, a check box keeps one; the column widens only when that is not enough. The text stays as given.
void FitCaptionToWidth(QWidget* w, int width, int lines = 2);

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Wires the window and starts the port search (job mode 8). Once, before the window is shown.
  void Attach(const MainWiring& wiring);
  bool Attached() const { return attached_; }

  // ---- What the operator's boxes and questions are; tests put their own in place. ----
  struct Prompts {
    std::function<void(const QString& caption, const QString& text)> warn;     // warning icon
    std::function<void(const QString& caption, const QString& text)> info;     // information icon
    std::function<bool(const QString& caption, const QString& text)> confirm;  // Yes/No
    // The test-type dialog: true with a name when it closed with OK.
    std::function<bool(QString& name)> askTestType;
    // Runs a modal dialog (default: exec()).
    std::function<int(QDialog& dialog)> runDialog;
    // The application's error box.
    std::function<void(const QString& text)> error;
  };
  void SetPrompts(Prompts p);
  // The open call of a spectrometer type (9, 11, 12, 13) with its result; default: the linked libraries.
  void SetSpectrometerOpener(std::function<int(int type)> open) { opener_ = std::move(open); }
  // What ends the application after the window closed; default: QCoreApplication::quit.
  void SetQuit(std::function<void()> quit) { quit_ = std::move(quit); }
  // Longest wait for a running job when the window closes, ms (default: light delay + integration x AVG + 3 s).

  // ---- Commands (the handlers of the buttons, keys, menus and the tester line) ----
  void Button1Click();       // "单颗测试(F1)": listed positions, mode 6
  void Button5Click();       // "分光测试(F2)": all positions, mode 3
  void Button4Click();       // "补粉测试(F3)": flagged positions (mode 5), or all when none is flagged
  void Button2Click();       // "光谱测试": spectrometer check, mode 2
  void CheckBox2Click();     // leakage box: when it becomes checked, the tester timings (mode 13)
  void N10Click();           // "停止/复位"
  void N1Click();            // "删除全部"
  void N6Click();            // "删除选中"
  void SaveTestTypeClick();  // "保存测试类型"
  // One reception of the tester board's line (user-interface thread).
  void ComPort3RxChar();

  RunMode CurrentRunMode() const { return runMode_; }
  QString RunModeText() const;
  QAction* Command(const QString& objectName) const;

  // ---- Parts for tests and the other windows ----
  BoardPorts& Ports() { return ports_; }
  Boards* BoardRoutines() { return boards_.get(); }
  JobEnvironment Environment() const { return env_; }
  FlowListView* FlowListWidget() const { return lstdata_; }
  QLabel* StatusLabel() const { return label129_; }
  QLineEdit* PositionList() const { return edit2_; }
  QLineEdit* IntegrationTimeBox() const { return edit27_; }
  QCheckBox* ContinuousBox() const { return checkBox1_; }
  QCheckBox* LeakageBox() const { return checkBox2_; }
  QTabWidget* Pages() const { return pages_; }
  QLabel* StatusPanel(int i) const { return i >= 0 && i < 5 ? panels_[i] : nullptr; }
  ResultHandler* Results() const { return handler_.get(); }

  // The language table's texts on this window's captions.
  void Retranslate();
  // This window, the second screen, the map window and the dialogs.
  void RetranslateAll();

  // ---- The views' read-outs (mouse positions in the pictures' pixels) ----
  void Image1MouseMove(int px, int py);   // CIE 1931 picture: Label5
  void Image1Click();                     // bin outlines on / off
  void Image28MouseMove(int px, int py);  // SDCM picture: Label125
  void Image25MouseDown(Qt::MouseButton button, int px, int py);
  void Image25MouseMove(int px, int py);
  void Image25MouseUp(Qt::MouseButton button, int px, int py);
  void Chart1MouseMove(const QPoint& pos);
  void Chart1MouseDown();
  QLabel* CieReadout() const { return label5_; }
  QLabel* SdcmReadout() const { return label125_; }
  QLabel* ZoomReadout() const { return label123_; }
  QLabel* ChartReadout() const { return label15_; }
  QWidget* ChartCursor() const { return rzLine1_; }
  QLabel* ClockLabel() const { return label4_; }
  bool OutlinesShown() const { return outlines_; }
  bool ChartReadoutOn() const { return chartReadout_; }
  bool BandDragging() const { return dragging_; }
  CieDiagram* Diagram() const { return cie_.get(); }
  SpectrumChart* Chart() const { return chart_; }
  QComboBox* SpectrometerList() const { return cb2_; }
  void ClockTick();  // "   hh:mm:ss" into Label4

 signals:
  // "保存主流水表", "保存副流水表", "导出报告": the flow-list export and the test report connect here.
  void mainFlowListExportRequested();
  void deputyFlowListExportRequested();
  void reportRequested();

 public:
 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWidgets();
  void BuildCommands();
  QAction* AddCommand(const char* name, void (MainWindow::*handler)());
  void FormShow();
  void FormClose();
  void OpenSpectrometer();

  // The common steps of the run starters; false when a job runs (the testing text is shown).
  bool StartRun(int mode, bool refresh, bool resetSequence, bool resetPictures, bool takeIntegrationTime);
  void SetRunMode(RunMode m);
  void ShowTesting();
  void ResetPictures();
  // The refresh before a run: the main station's unless the second screen is shown and the station is 2.
  void RefreshStationMaps();
  bool AnyRetestFlag() const;
  int IntegrationTimeFromBox() const;
  void OnJobFinished();
  void Edit27Change(const QString& text);

  // Dialog commands: check (refused while a job runs), busy (TestBusy set while the dialog is open).
  void OpenDialog(QDialog* dialog, bool check, bool busy);
  void ShowModeless(QWidget* w, bool check);
  // The dialogs' links to this window and the job host (Attach, with forms).
  void WireForms();
  void ExportFlowList(bool deputy);
  void OutputReport();
  void PlaceBottomPanel(bool english);
  void SwitchLanguageTo(const char* language);
  void DrawFlowListCrosses();

  bool attached_ = false;
  bool shownOnce_ = false;
  bool closing_ = false;
  MainWiring wiring_;
  std::unique_ptr<QtJobHost> ownHost_;
  QtJobHost* host_ = nullptr;
  BoardPorts ports_;
  std::unique_ptr<Boards> boards_;
  JobEnvironment env_;
  QPointer<SecondScreenWindow> screen_;
  QPointer<StationMapsWindow> mapWindow_;
  std::unique_ptr<PositionMaps> maps_;
  std::unique_ptr<FlowList> mainFlow_, deputyFlow_;
  std::unique_ptr<ResultDisplays> displays_;
  std::unique_ptr<ResultHandler> handler_;
  std::unique_ptr<CieDiagram> cie_;
  std::unique_ptr<SdcmView> sdcm_;
  RunMode runMode_ = RunMode::None;
  Prompts prompts_;
  std::function<int(int)> opener_;
  std::function<void()> quit_;
  std::shared_ptr<std::atomic<bool>> alive_;  // reader-thread callbacks check it before posting
  std::unique_ptr<DemoAids> demo_;            // demo_aids.h
  std::unique_ptr<PowerSupply> supply_;       // the external supply of the boards and of the jobs
  // The number in the current box as the job thread reads it (NaN: no number); kept by the box's change signal.
  std::shared_ptr<std::atomic<double>> currentBoxValue_;

  // View state
  bool outlines_ = false;     // bin outlines drawn on the CIE picture
  bool chartReadout_ = true;  // cursor read-out of the spectrum chart
  bool dragging_ = false;     // rubber band on the zoom view
  QPoint bandStart_, bandCorner_;
  float bandX1_ = 0, bandY1_ = 0;
  QImage bandUnder_;  // the zoom view without the band

  // Widgets
  QToolBar* quickBar_ = nullptr;
  QLabel* label129_ = nullptr;  // status label
  QLabel* label4_ = nullptr;    // clock
  QTabWidget* pages_ = nullptr;
  QTabWidget* pictureTabs_ = nullptr;
  SpectrumChart* chart_ = nullptr;
  QComboBox* sdcmList_ = nullptr;
  FlowListView* lstdata_ = nullptr;
  QComboBox* cb3_ = nullptr;
  QComboBox* cb2_ = nullptr;
  QLineEdit* edit27_ = nullptr;
  QLineEdit* currentBox_ = nullptr;
  QLineEdit* reverseBox_ = nullptr;
  QLineEdit* edit2_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  QCheckBox* checkBox2_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* button5_ = nullptr;
  QPushButton* button4_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* button11_ = nullptr;
  QProgressBar* energyBar_ = nullptr;
  std::vector<QLabel*> legend_;
  std::vector<QLabel*> legendPictures_;  // the map pictures beside the legend's texts
  QWidget* bottomPanel_ = nullptr;       // shares the flow list's pop-up
  std::vector<QLabel*> bottomLabels_;
  std::vector<std::tuple<QWidget*, int, int>> fitted_;  // bottom-panel captions: width and lines of each
  QLabel* panels_[5] = {};
  QLabel* label5_ = nullptr;     // CIE picture read-out
  QLabel* label125_ = nullptr;   // SDCM picture read-out
  QLabel* label123_ = nullptr;   // zoom view read-out
  QLabel* label15_ = nullptr;    // chart read-out
  QWidget* rzLine1_ = nullptr;   // chart cursor line
  QLabel* sdcmTitle_ = nullptr;  // "SDCM标准"
  QWidget* legendGroup_ = nullptr;
  QLabel* memoLabel_ = nullptr;  // "备注"
  QTimer* clock_ = nullptr;
  QMenu* menus_[5] = {};
  QMenu* popup_ = nullptr;
};

}  // namespace kqb::ui
