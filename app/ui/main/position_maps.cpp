#include "app/ui/main/position_maps.h"
#include "app/engine/log.h"
#include "platform/exception_text.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <exception>

#include "app/engine/log.h"
#include "app/ui/main/second_screen.h"
#include "app/ui/main/station_maps_window.h"

namespace kqb::ui {
namespace {

constexpr int kPictureW = 64, kPictureH = 110;
constexpr int kCellH = 150;

QColor Rgb(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

QPixmap DrawPicture(int state) {
  // An LED seen from the side: lens, body and two legs; the lens colour says the state.
  static const QColor lens[] = {QColor(235, 235, 235), QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255),
                                QColor(60, 60, 60)};
  QPixmap pm(kPictureW, kPictureH);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(lens[state]);
  QPainterPath path;
  path.moveTo(14, 60);
  path.lineTo(14, 30);
  path.arcTo(14, 10, 36, 40, 180, -180);
  path.lineTo(50, 60);
  path.closeSubpath();
  p.drawPath(path);
  p.fillRect(10, 60, 44, 8, lens[state].darker(130));
  p.setPen(QPen(QColor(120, 120, 120), 3));
  p.drawLine(24, 68, 24, 104);
  p.drawLine(40, 68, 40, 98);
  if (state == kPhosphorFailed) {  // a cross over a failed LED
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(20, 24, 44, 52);
    p.drawLine(44, 24, 20, 52);
  }
  return pm;
}

bool FillView(PositionMapView* view, int rows, int columns) {
  if (!view) return false;
  return view->Fill(rows, columns);
}

}  // namespace

QPixmap MapPicture(int state) {
  static const QPixmap pictures[] = {DrawPicture(0), DrawPicture(1), DrawPicture(2), DrawPicture(3), DrawPicture(4)};
  if (state < 0 || state > 4) state = 0;
  return pictures[state];
}

PositionMapView::PositionMapView(int station, MapKind kind, QWidget* parent, TConfigPara* cfg, TPositionArrays* arrays)
    : QWidget(parent),
      station_(station == 2 ? 2 : 1),
      kind_(kind),
      cfg_(cfg ? cfg : &ConfigPara),
      arrays_(arrays ? arrays : &PositionArrays) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);  // selecting a cell shows no focus rectangle
}

void PositionMapView::SetData(TConfigPara* cfg, TPositionArrays* arrays) {
  cfg_ = cfg ? cfg : &ConfigPara;
  arrays_ = arrays ? arrays : &PositionArrays;
  update();
}

bool PositionMapView::Fill(int rows, int columns) {
  try {
    auto layout = ComputeMapLayout(width(), rows, columns, station_ == 2);
    if (!layout) {
      WriteLog("map view " + objectName().toStdString() + ": cannot lay out " + std::to_string(rows) + " x " +
                   std::to_string(columns) + " cells",
               kLogMessage);
      return false;
    }
    const TStationResults& st = arrays_->Station(station_);
    std::vector<int> states(static_cast<size_t>(layout->cells));
    for (int i = 0; i < layout->cells; ++i) states[i] = CellState(st, kind_, i);
    layout_ = *layout;
    states_ = std::move(states);
    setMinimumHeight(layout_.rows * layout_.spacingY + 40);
    update();
    return true;
  } catch (const std::exception& e) {
    WriteLog(std::string("map view: ") + e.what(), kLogMessage);
    return false;
  }
}

int PositionMapView::CellPicture(int index) const {
  if (index < 0 || index >= CellCount()) return 0;
  return states_[index];
}

QRect PositionMapView::CellRect(int index) const {
  if (layout_.columns <= 0 || index < 0) return {};
  const int w = std::max(layout_.spacingX, kPictureW);
  return QRect((index % layout_.columns) * layout_.spacingX, (index / layout_.columns) * layout_.spacingY, w, kCellH);
}

QSize PositionMapView::sizeHint() const { return QSize(1000, std::max(2, layout_.rows) * kMapSpacingY + 40); }

void PositionMapView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The spacing follows the view's width; the cells and their pictures stay as built.
  if (layout_.columns > 0)
    if (auto l = ComputeMapLayout(width(), layout_.rows, layout_.columns, station_ == 2)) layout_ = *l;
}

void PositionMapView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), Qt::white);
  const TStationResults& st = arrays_->Station(station_);
  const std::vector<int>& tested = station_ == 2 ? cfg_->DeputyTested : cfg_->MainTested;
  const QFontMetrics fm(font());
  for (int i = 0; i < CellCount(); ++i) {
    const QRect cell = CellRect(i);
    if (!cell.intersects(e->rect().adjusted(0, -40, 0, 40))) continue;
    // A sorting cell shows a reject with the low picture and a pass with the good one: the state is the index.
    p.drawPixmap(cell.left() + (cell.width() - kPictureW) / 2, cell.top() + 2, MapPicture(states_[i]));
    const QRect text = cell.adjusted(0, 10, 0, 30);
    const auto lines = kind_ == MapKind::Phosphor ? PhosphorCellLines(*cfg_, st, tested, i) : SortingCellLines(st, i);
    p.save();
    p.setClipRect(text);
    // With every read-out on, the lines at their 18-pixel step would run into the next row's cell and the last one
    // (the efficacy) would be hidden: the item lines then close up to the font's height, ending where the next
    // row begins.
    const int items = static_cast<int>(lines.size()) - 1;
    const int room = std::min(text.height(), layout_.spacingY - (text.top() - cell.top())) - fm.height();
    const bool closeUp = items > 1 && lines.back().top > room;
    const int step = closeUp ? std::min(fm.height(), (room - fm.height()) / std::max(1, items - 1)) : 0;
    // The position number has its own opaque background above the picture; the item lines below share one, so
    // the picture's legs do not show between them.
    std::vector<QRect> places;
    QRect block;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const int top = closeUp && k > 0 ? room - (items - static_cast<int>(k)) * step : lines[k].top;
      places.emplace_back(text.left(), text.top() + top, text.width(), fm.height());
      const QRect bounds = fm.boundingRect(places.back(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                                           QString::fromStdString(lines[k].text));
      if (k == 0) p.fillRect(bounds, Qt::white);
      else block |= bounds;
    }
    if (!block.isEmpty()) p.fillRect(block.adjusted(-1, 0, 1, 0), Qt::white);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      p.setPen(Rgb(lines[k].rgb));
      p.drawText(places[k].adjusted(0, 0, 0, fm.height()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                 QString::fromStdString(lines[k].text));
    }
    p.restore();
  }
}

bool FillMainMapView(PositionMapView* view, int /*count*/, int columns, MapKind kind, int /*rebuild*/) {
  if (!view || view->Kind() != kind) return false;
  return FillView(view, ConfigPara.testrow, columns);
}

bool FillDeputyMapView(PositionMapView* view, int /*count*/, int columns, MapKind kind, int /*rebuild*/) {
  if (!view || view->Kind() != kind) return false;
  return FillView(view, ConfigPara.testrow1, columns);
}

PositionMaps::PositionMaps(StationMapsWindow* mapWindow, SecondScreenWindow* screen, TConfigPara* cfg,
                           TPositionArrays* arrays)
    : mapWindow_(mapWindow),
      screen_(screen),
      cfg_(cfg ? cfg : &ConfigPara),
      arrays_(arrays ? arrays : &PositionArrays) {}

void PositionMaps::UpdateMainMapCell(int position, int lParam, int /*binNo*/, int sortState,
                                     const std::string& /*binName*/) {
  try {
    UpdateCellStates(*cfg_, arrays_->Main, position, lParam, sortState);
    FillMain();
  } catch (...) {
    // The result handler goes on; the map shows the cell at its next refresh.
    WriteLog("main station map, position " + std::to_string(position) + ": not updated: " + CurrentExceptionText(),
             kLogSystem);
  }
}

void PositionMaps::UpdateDeputyMapCell(int position, int lParam, int /*binNo*/, int sortState,
                                       const std::string& /*binName*/) {
  try {
    UpdateCellStates(*cfg_, arrays_->Deputy, position, lParam, sortState);
    FillDeputy();
  } catch (...) {
    WriteLog("deputy station map, position " + std::to_string(position) + ": not updated: " + CurrentExceptionText(),
             kLogSystem);
  }
}

void PositionMaps::UpdateMapCell(int station, int position, int lParam, int binNo, int sortState,
                                 const std::string& binName) {
  if (station == 2) UpdateDeputyMapCell(position, lParam, binNo, sortState, binName);
  else UpdateMainMapCell(position, lParam, binNo, sortState, binName);
}

void PositionMaps::FillMain() {
  if (mapWindow_) mapWindow_->Rebuild();
}

void PositionMaps::FillDeputy() {
  if (screen_) screen_->Rebuild();
}

void PositionMaps::RefreshMainFromMainWindow() {
  if (RefreshStation(*cfg_, *arrays_, MapRefresh::MainWindow)) FillMain();
}

void PositionMaps::RefreshDeputy() {
  if (screen_) screen_->Refresh();
  else RefreshStation(*cfg_, *arrays_, MapRefresh::Deputy);
}

}  // namespace kqb::ui
