// The grading dialog's small conversions, shared by its two files.
#pragma once
#include <QPoint>
#include <QString>
#include <cmath>
#include <optional>
#include <string>

#include "app/binning/auto_grading.h"
#include "platform/numbers.h"

namespace kqb::ui::grading_text {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// The number in an edit box; none when it is no finite number.
inline std::optional<double> Number(const QString& text) {
  auto v = ParseFloat(Trim(S(text)));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

inline QPoint Px(const GradingPixel& p) { return {static_cast<int>(p.x), static_cast<int>(p.y)}; }

}  // namespace kqb::ui::grading_text
