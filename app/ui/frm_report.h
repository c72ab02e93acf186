// The report data module: the report component, its designer and export filters.
#pragma once
#include <QObject>

namespace kqb::ui {

class Tfrmreport : public QObject {
  Q_OBJECT
 public:
  explicit Tfrmreport(QObject* parent = nullptr);
};

}  // namespace kqb::ui
