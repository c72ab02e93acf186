// A template's dialog pages (TfrxDialogPage), shown before the report is prepared: labels, edit boxes, buttons and
// check boxes at their design places, in pixels:
//   <TfrxDialogPage Name="DialogPage1" Caption="..." Width="300" Height="200">
//     <TfrxLabelControl Name= Left= Top= Width= Height= Caption=/>
//     <TfrxEditControl Name="Edit1" Text="default"/>
//     <TfrxCheckBoxControl Name="CheckBox1" Caption= Checked="False"/>
//     <TfrxButtonControl Caption="OK" ModalResult="1"/>      (1 OK, 2 Cancel)
// After OK the memos see the values: "[Edit1.Text]" the box's text, "[CheckBox1.Checked]" "True" or "False".
#pragma once
#include <QDialog>
#include <QString>
#include <map>
#include <vector>

#include "app/ui/report/prepared_report.h"
#include "app/ui/report/report_template.h"

namespace kqb::ui::report {

using ReportVariables = std::map<QString, QString>;  // "Edit1.Text" -> value

std::vector<ReportObject*> DialogPagesOf(const ReportTemplate& tpl);

class DialogPageWindow : public QDialog {
  Q_OBJECT
 public:
  DialogPageWindow(const ReportObject& page, QWidget* parent = nullptr);
  // The controls' values as the memos see them.
  ReportVariables values() const;
  QWidget* control(const QString& name) const;

 private:
  std::vector<std::pair<QString, QWidget*>> controls_;
};

// Every dialog page in turn, modal; false when one is cancelled (then no report is shown). values gets the values.
bool RunDialogPages(const ReportTemplate& tpl, ReportVariables* values, QWidget* parent);
// "[Name.Text]" and the like in the prepared texts replaced by their values.
void ApplyReportVariables(PreparedReport& report, const ReportVariables& values);

}  // namespace kqb::ui::report
