// Window LightingOrderDialog "点亮排序", the lighting-order dialog; created at start and kept for the whole process.
//
// Edits per station which relay plus and minus channel light each position (D<n>, D_<n> of [主] / [副] in
// "KQB7100.ini"), imports them from another settings file, exports the whole settings file, and lights a pair of
// channels for a test through the relay board. Saved channels take effect at the next job start.
//
// The main window opens it modally with exec() while no job runs. It sets TestBusy while it is shown (the relay
// port is driven from here then, so a start frame must not start a run) and clears it when it closes. Before the
// first show the main window hands over its relay-board routines once:
//   forms->lightingOrder->SetBoards(mainWindow->BoardRoutines());
// Without them the dialog edits and saves but lights nothing.
#pragma once
#include <QDialog>
#include <QString>
#include <functional>

#include "app/engine/lighting_order.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kqb {
class Boards;
class TLanguageSet;
}  // namespace kqb

namespace kqb::ui {

class LightingOrderDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LightingOrderDialog(QWidget* parent = nullptr);

  void SetBoards(Boards* boards) { boards_ = boards; }

  // What the operator is asked; tests put their own in place.
  struct Prompts {
    std::function<void(const QString& caption, const QString& text)> warn;  // warning icon
    // The "kqb7100(*.ini)" file of an import (save false) or an export (save true); empty when cancelled.
    std::function<QString(bool save)> askFile;
  };
  void SetPrompts(Prompts p);

  // The main window's language switch: caption, station label, light group and buttons from the language table.
  // The station names and the grid headers follow the language each time the dialog is shown.
  void Retranslate(const TLanguageSet& t);

  // ---- Handlers ----
  void FormShow();
  void RzComboBox1Change();
  void RzButton3Click();  // confirm: save the station shown
  void RzButton4Click();  // cancel
  void RzButton1Click();  // import
  void RzButton2Click();  // export
  void RzButton5Click();  // light the channels of the two edits

  QComboBox* StationBox() const { return station_; }
  QTableWidget* Grid() const { return grid_; }
  QLineEdit* PlusEdit() const { return plus_; }
  QLineEdit* MinusEdit() const { return minus_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  bool English() const;
  QString MainName() const;
  QString DeputyName() const;
  int ShownStation() const;  // 1 when the station box shows the main station's name, else 2
  void FillGrid(int station);
  void RefreshChannels(int station);
  void Warn(const QString& text);
  void SwitchOff();

  Boards* boards_ = nullptr;
  Prompts prompts_;
  TLightingOrder main_, deputy_;
  QComboBox* station_ = nullptr;
  QLabel* stationLabel_ = nullptr;
  QGroupBox* lightGroup_ = nullptr;
  QPushButton* lightButton_ = nullptr;
  QPushButton* importButton_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QLineEdit* plus_ = nullptr;
  QLineEdit* minus_ = nullptr;
};

}  // namespace kqb::ui
