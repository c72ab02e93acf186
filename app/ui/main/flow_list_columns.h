// The flow lists of the main window and the second screen: their 21 column captions, which differ only in the
// caption of the bin-name column ("BIN name" and "BIN Name"), and their common look.
#pragma once
#include <QString>
#include <QStringList>

namespace kqb::ui {

class FlowListView;

QStringList FlowListColumnTitles(bool english, const QString& binNameCaption);

// Extended selection; rows 0, 2, 4, ... in the system's active-border colour
// (212, 208, 200), the others white, black text; 21 columns with the given captions, the "Tc(k)" column's text red.
void StyleFlowList(FlowListView* list, const QStringList& captions);

}  // namespace kqb::ui
