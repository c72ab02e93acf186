// The 21 column captions of the flow lists: the main window's and the second screen's differ only in the
// caption of the bin-name column ("BIN name" and "BIN Name").
#pragma once
#include <QString>
#include <QStringList>

namespace kqb::ui {

QStringList FlowListColumnTitles(bool english, const QString& binNameCaption);

}  // namespace kqb::ui
