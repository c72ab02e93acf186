#include "app/ui/main/flow_list_columns.h"

namespace kqb::ui {

QStringList FlowListColumnTitles(bool english, const QString& binNameCaption) {
  return {QStringLiteral("  NO"),
          QStringLiteral("Tc(k)"),
          QStringLiteral("△Tc(k)"),
          english ? QStringLiteral("Wd(nm)") : QStringLiteral("λd(nm)"),
          english ? QStringLiteral("Wp(nm)") : QStringLiteral("λp(nm)"),
          english ? QStringLiteral("HW(nm)") : QStringLiteral("△λ"),
          QStringLiteral("CIE-x"),
          QStringLiteral("CIE-y"),
          QStringLiteral("Ra"),
          english ? QStringLiteral("Flux(lm)") : QStringLiteral("фv(lm)"),
          QStringLiteral("R9"),
          QStringLiteral("P(mw)"),
          QStringLiteral("Vf(V)"),
          QStringLiteral("I(mA)"),
          QStringLiteral("P(w)"),
          QStringLiteral("Efficiency(lm/w)"),
          QStringLiteral("SDCM"),
          QStringLiteral("IR(uA)"),
          QStringLiteral("BIN NO."),
          binNameCaption,
          QStringLiteral("Time")};
}

}  // namespace kqb::ui
