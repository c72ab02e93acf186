// The map views of the two stations and the one entry point the result handler and the main window use.
//
//   PositionMaps maps(frm_listview, screen1);          // the windows created at start; either may be null
//   maps.UpdateMapCell(station, p, lParam, binNo, sortState, binName);  // after every result (p from 1)
//   maps.RefreshMainFromMainWindow();                  // run starters: the main window's refresh
//   maps.RefreshDeputy();                              // run starters with the second screen: deputy refresh
//   maps.FillMain(); maps.FillDeputy();                // rebuild a station's two maps (main window's FormShow)
//
// The cell states, their judgement, the layout and the cell texts are computed by app/engine/map_states.h; the
// views only draw them. Everything here runs on the user-interface thread. Cell updates never throw: a failure is
// dropped and the result handler goes on.
#pragma once
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "app/engine/config.h"
#include "app/engine/map_states.h"

namespace kqb::ui {

class StationMapsWindow;
class SecondScreenWindow;

// The picture of a map state (64 x 110): 0 untested, 1 low, 2 good, 3 high, 4 failed. The sorting map draws a
// reject with picture 1 and a pass with picture 2. The main window's legend uses the same pictures.
QPixmap MapPicture(int state);

// One map view: rows x columns cells of one station and one map kind, drawn from the station's arrays.
class PositionMapView : public QWidget {
  Q_OBJECT
 public:
  // station 1 main, 2 deputy. The data default to the process-wide record and arrays.
  PositionMapView(int station, MapKind kind, QWidget* parent = nullptr, TConfigPara* cfg = nullptr,
                  TPositionArrays* arrays = nullptr);

  // Rebuilds the cells: rows x columns, each with the picture of its state now. Returns false when the layout
  // fails (columns 0, for example): one line goes to the message log and the view keeps what it had.
  bool Fill(int rows, int columns);

  // Other data than those given at creation (tests).
  void SetData(TConfigPara* cfg, TPositionArrays* arrays);

  int Station() const { return station_; }
  MapKind Kind() const { return kind_; }
  int CellCount() const { return static_cast<int>(states_.size()); }
  // The picture index each cell got at the last fill.
  int CellPicture(int index) const;
  const MapLayout& Layout() const { return layout_; }
  // Bounds of a cell in view coordinates: spacing wide, 150 high; the picture sits centred at its top.
  QRect CellRect(int index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  int station_;
  MapKind kind_;
  TConfigPara* cfg_;
  TPositionArrays* arrays_;
  MapLayout layout_;
  std::vector<int> states_;
};

// FillMainMapView / FillDeputyMapView: rows from [Dian] testrow / testrow1, the columns given (testnum /
// testnum1). rebuild is kept for the callers' sake; every caller passes 1.
bool FillMainMapView(PositionMapView* view, int count, int columns, MapKind kind, int rebuild = 1);
bool FillDeputyMapView(PositionMapView* view, int count, int columns, MapKind kind, int rebuild = 1);

class PositionMaps {
 public:
  PositionMaps(StationMapsWindow* mapWindow, SecondScreenWindow* screen, TConfigPara* cfg = nullptr,
               TPositionArrays* arrays = nullptr);

  // UpdateMainMapCell / UpdateDeputyMapCell: sets the position's two cells (lParam 5 failed, 4 untested, else the
  // judgement of the stored values; sortState 1 reject, 2 pass, other values leave the sorting cell) and rebuilds
  // the station's two maps. binNo and binName are not used: the sorting cells read the per-position bins.
  void UpdateMainMapCell(int position, int lParam, int binNo, int sortState, const std::string& binName);
  void UpdateDeputyMapCell(int position, int lParam, int binNo, int sortState, const std::string& binName);
  // station 2: the deputy's, any other: the main station's.
  void UpdateMapCell(int station, int position, int lParam, int binNo, int sortState, const std::string& binName);

  // Rebuild both maps of a station (main: map window; deputy: second screen).
  void FillMain();
  void FillDeputy();

  // The main window's refresh of the main station (keeps the retest flags); rebuilds when zhu != 0.
  void RefreshMainFromMainWindow();
  // The second screen's refresh of the deputy station; rebuilds when fu != 0 and the station is 2.
  void RefreshDeputy();

 private:
  QPointer<StationMapsWindow> mapWindow_;
  QPointer<SecondScreenWindow> screen_;
  TConfigPara* cfg_;
  TPositionArrays* arrays_;
};

}  // namespace kqb::ui
