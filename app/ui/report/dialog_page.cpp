#include "app/ui/report/dialog_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace kqb::ui::report {

std::vector<ReportObject*> DialogPagesOf(const ReportTemplate& tpl) {
  std::vector<ReportObject*> out;
  if (!tpl.root()) return out;
  for (const auto& c : tpl.root()->children())
    if (c->className() == u"TfrxDialogPage" && c->flag(QStringLiteral("Visible"), true)) out.push_back(c.get());
  return out;
}

DialogPageWindow::DialogPageWindow(const ReportObject& page, QWidget* parent) : QDialog(parent) {
  setWindowTitle(page.property(QStringLiteral("Caption"), page.name()));
  auto size = [](const ReportObject& o, const char* key, double fallback, double limit) {
    return static_cast<int>(std::clamp(o.number(QString::fromLatin1(key), fallback), 0.0, limit));
  };
  setFixedSize(std::max(80, size(page, "Width", 300, 4000)), std::max(60, size(page, "Height", 200, 4000)));
  for (const auto& c : page.children()) {
    QWidget* w = nullptr;
    const QString cls = c->className();
    const QString caption = c->property(QStringLiteral("Caption"));
    if (cls == u"TfrxLabelControl") {
      w = new QLabel(caption, this);
    } else if (cls == u"TfrxEditControl" || cls == u"TfrxMemoControl") {
      auto* e = new QLineEdit(c->property(QStringLiteral("Text")), this);
      w = e;
    } else if (cls == u"TfrxCheckBoxControl") {
      auto* b = new QCheckBox(caption, this);
      b->setChecked(c->flag(QStringLiteral("Checked"), false));
      w = b;
    } else if (cls == u"TfrxButtonControl") {
      auto* b = new QPushButton(caption, this);
      const int result = c->integer(QStringLiteral("ModalResult"), 0, -1, 100);
      if (result == 1) {
        b->setDefault(true);
        connect(b, &QPushButton::clicked, this, &QDialog::accept);
      } else if (result == 2) {
        connect(b, &QPushButton::clicked, this, &QDialog::reject);
      }
      w = b;
    } else {
      continue;  // other controls are kept in the template but not shown
    }
    w->setObjectName(c->name());
    w->setGeometry(size(*c, "Left", 0, 4000), size(*c, "Top", 0, 4000), std::max(10, size(*c, "Width", 80, 4000)),
                   std::max(10, size(*c, "Height", 21, 4000)));
    controls_.emplace_back(c->name(), w);
  }
}

QWidget* DialogPageWindow::control(const QString& name) const {
  for (const auto& [n, w] : controls_)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return w;
  return nullptr;
}

ReportVariables DialogPageWindow::values() const {
  ReportVariables out;
  for (const auto& [name, w] : controls_) {
    if (name.isEmpty()) continue;
    if (auto* e = qobject_cast<QLineEdit*>(w)) out[name + QStringLiteral(".Text")] = e->text();
    else if (auto* b = qobject_cast<QCheckBox*>(w))
      out[name + QStringLiteral(".Checked")] = b->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
  }
  return out;
}

bool RunDialogPages(const ReportTemplate& tpl, ReportVariables* values, QWidget* parent) {
  for (const ReportObject* page : DialogPagesOf(tpl)) {
    DialogPageWindow w(*page, parent);
    if (w.exec() != QDialog::Accepted) return false;
    if (values)
      for (auto& [k, v] : w.values()) (*values)[k] = v;
  }
  return true;
}

void ApplyReportVariables(PreparedReport& report, const ReportVariables& values) {
  if (values.empty()) return;
  for (PreparedPage& page : report.pages)
    for (PreparedItem& it : page.items) {
      if (it.kind != PreparedItem::Kind::Text || !it.text.contains(QLatin1Char('['))) continue;
      for (const auto& [k, v] : values) {
        it.text.replace(QLatin1Char('[') + k + QLatin1Char(']'), v, Qt::CaseInsensitive);
        it.html.replace(QLatin1Char('[') + k + QLatin1Char(']'), v.toHtmlEscaped(), Qt::CaseInsensitive);
      }
    }
}

}  // namespace kqb::ui::report
