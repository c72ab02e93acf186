#include "app/ui/common/table_captions.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QVariant>
#include <QWidget>

#include "app/engine/language.h"

namespace kqb::ui {

namespace {

constexpr const char* kFormCaption = "kqbFormCaption";

// Chinese text of the table -> its slot.
const QHash<QString, const TLanguageSlot*>& SlotsByChinese() {
  static const QHash<QString, const TLanguageSlot*> map = [] {
    QHash<QString, const TLanguageSlot*> m;
    for (const TLanguageSlot& s : LanguageSlots()) {
      const QString zh = QString::fromUtf8(s.chinese).trimmed();
      if (!m.contains(zh)) m.insert(zh, &s);
    }
    return m;
  }();
  return map;
}

// The caption for the set in use: the slot's text with the form caption's accelerator suffix kept.
QString Caption(const QString& form, const TLanguageSet& set) {
  static const QRegularExpression accel(QStringLiteral("\\(&.\\)$"));
  const QRegularExpressionMatch m = accel.match(form);
  const QString core = m.hasMatch() ? form.left(m.capturedStart()) : form;
  const auto it = SlotsByChinese().constFind(core.trimmed());
  if (it == SlotsByChinese().constEnd()) return form;
  const std::string& text = set.*((*it)->field);
  if (text.empty()) return form;
  return QString::fromStdString(text) + (m.hasMatch() ? m.captured() : QString());
}

template <typename W, typename Get, typename Set>
void Apply(W* w, const TLanguageSet& set, Get get, Set put) {
  QVariant kept = w->property(kFormCaption);
  if (!kept.isValid()) {
    kept = get(w);
    w->setProperty(kFormCaption, kept);
  }
  put(w, Caption(kept.toString(), set));
}

}  // namespace

void ApplyTableCaptions(QWidget* root, const TLanguageSet& set) {
  if (!root) return;
  for (QLabel* l : root->findChildren<QLabel*>())
    Apply(
        l, set, [](QLabel* x) { return x->text(); }, [](QLabel* x, const QString& t) { x->setText(t); });
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
    Apply(
        b, set, [](QAbstractButton* x) { return x->text(); },
        [](QAbstractButton* x, const QString& t) { x->setText(t); });
  for (QGroupBox* g : root->findChildren<QGroupBox*>())
    Apply(
        g, set, [](QGroupBox* x) { return x->title(); }, [](QGroupBox* x, const QString& t) { x->setTitle(t); });
}

}  // namespace kqb::ui
