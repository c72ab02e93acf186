// The SDCM view: a close-up of the white region (x and y 0.3 .. 0.5, "3.bmp" as background) with a cross at each
// measured point, the 5-step ellipse of the chosen reference and the ellipse through the point, and the SDCM
// distance as text.
#pragma once
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <filesystem>

#include "app/engine/config.h"
#include "app/engine/sdcm.h"
#include "app/ui/charts/cie_diagram.h"

namespace kqb::ui {

inline constexpr QSize kSdcmViewSize{273, 273};

// The background picture of the SDCM view, drawn to its mapping: light chromaticity colours, a grid every 0.02
// with labels, and the Planckian locus.
QImage RenderSdcmBackground();

class SdcmView {
 public:
  // The reference is SdcmTable entry cfg.tempsrc, read at every drawing.
  SdcmView(const TSdcmTable& table, const TConfigPara& cfg, QWidget* parent = nullptr);

  ImageView* View() { return view_; }  // the picture
  QLabel* Label() { return label_; }   // "0.00 SDCM"
  QLineEdit* Edit() { return edit_; }  // hidden; the flow list's SDCM column takes its text

  // Loads "3.bmp" from dir (written first when missing); false when it cannot be had.
  bool ReloadPicture(const std::filesystem::path& dir);
  // Cross at (x, y), the SDCM distance as text, the 5-step ellipse in red and the ellipse through the point in
  // blue. The texts are emptied first, so a distance that cannot be computed leaves no stale value behind.
  void DrawPoint(double x, double y);
  QString SdcmText() const { return edit_->text(); }

 private:
  const TSdcmTable& table_;
  const TConfigPara& cfg_;
  ImageView* view_;
  QLabel* label_;
  QLineEdit* edit_;
};

}  // namespace kqb::ui
