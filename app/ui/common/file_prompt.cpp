#include "app/ui/common/file_prompt.h"

#include <QFileDialog>

namespace kqb::ui {

QString AskFileName(QWidget* parent, const QString& filter, const QString& suffix, bool save, bool confirmOverwrite) {
  QFileDialog d(parent);
  d.setNameFilter(filter);
  d.setDefaultSuffix(suffix);
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  d.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return d.selectedFiles().first();
}

}  // namespace kqb::ui
