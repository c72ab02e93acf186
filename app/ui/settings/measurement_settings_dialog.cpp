/*
 * Runs the modal settings dialog for limits, offsets, fixture layout and test type, moving values
 * between ConfigPara and numbered boxes. Build creates the widgets and files them by number;
 * tables of member pointers tie fields to those numbers. Each show runs FormShow, which fills the
 * controls and remembers what it displayed, so that OK can tell an edited control from an
 * untouched one. OK converts everything into a copy, writes the settings file, and only then
 * changes ConfigPara and clears the position results. Saving or loading a record leaves ConfigPara
 * alone, whereas choosing a test type takes effect at once.
 */
#include "app/ui/settings/measurement_settings_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <optional>

#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/log.h"
#include "app/engine/product_types.h"
#include "app/engine/sdcm.h"
#include "app/engine/spectrometer_types.h"
#include "app/ui/common/file_prompt.h"
#include "app/ui/common/language_text.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

enum class Fmt { Shortest, F1, F2, F3, F4 };

// Edit boxes of double fields with the form they are shown in.
struct DoubleBox {
  // A pointer to member lets one loop serve any TConfigPara: FormShow reads ConfigPara through it
  // and OK writes its working copy. Only double fields fit; ShiJian and offra, which OK narrows to
  // float, are not in the table and are handled by hand in boxes 32 and 34.
  double TConfigPara::*field;
  // The number in the box's object name and its key in edits_. Numbers do not follow the pairs on
  // the form: the CIE-Y limits are boxes 5 and 7, while box 6 is an offset.
  int edit;
  Fmt fmt;
};
// Every entry is both shown by FormShow and demanded by OK, so a single box of this table whose
// text does not convert refuses the whole OK.
constexpr DoubleBox kDoubleBoxes[] = {
    {&TConfigPara::sewen, 1, Fmt::Shortest},
    {&TConfigPara::sewen2, 2, Fmt::Shortest},
    {&TConfigPara::ciexmin, 3, Fmt::F4},
    {&TConfigPara::ciexmax, 4, Fmt::F4},
    {&TConfigPara::cieymin, 5, Fmt::F4},
    {&TConfigPara::cieymax, 7, Fmt::F4},
    {&TConfigPara::ldlmin, 10, Fmt::F1},
    {&TConfigPara::ldlmax, 17, Fmt::F1},
    {&TConfigPara::ramin, 36, Fmt::F1},
    {&TConfigPara::ramax, 37, Fmt::F1},
    {&TConfigPara::lmmin, 38, Fmt::F1},
    {&TConfigPara::lmmax, 39, Fmt::F1},
    {&TConfigPara::r9min, 44, Fmt::F1},
    {&TConfigPara::r9max, 45, Fmt::F1},
    {&TConfigPara::gglmin, 48, Fmt::F2},
    {&TConfigPara::gglmax, 49, Fmt::F2},
    {&TConfigPara::sewenstand, 18, Fmt::Shortest},
    {&TConfigPara::sewenpiancha, 19, Fmt::Shortest},
    {&TConfigPara::ciexstand, 20, Fmt::F4},
    {&TConfigPara::ciexpiancha, 21, Fmt::F4},
    {&TConfigPara::cieystand, 22, Fmt::F4},
    {&TConfigPara::cieypiancha, 23, Fmt::F4},
    {&TConfigPara::ldlstand, 24, Fmt::F1},
    {&TConfigPara::ldlpiancha, 25, Fmt::F1},
    {&TConfigPara::lmstand, 40, Fmt::F1},
    {&TConfigPara::lmpiancha, 41, Fmt::F1},
    {&TConfigPara::rastand, 42, Fmt::F1},
    {&TConfigPara::rapiancha, 43, Fmt::F1},
    {&TConfigPara::r9stand, 46, Fmt::F1},
    {&TConfigPara::r9piancha, 47, Fmt::F1},
    {&TConfigPara::gglstand, 50, Fmt::F2},
    {&TConfigPara::gglpiancha, 51, Fmt::F2},
    {&TConfigPara::jifen_max, 35, Fmt::Shortest},
    {&TConfigPara::offsetzhu, 6, Fmt::F1},
    {&TConfigPara::offsetlm, 8, Fmt::F3},
    {&TConfigPara::offsetx, 9, Fmt::F4},
    {&TConfigPara::offsety, 11, Fmt::F4},
    {&TConfigPara::offsetfeng, 12, Fmt::F1},
    {&TConfigPara::offdianya, 14, Fmt::F3},
    {&TConfigPara::offdianya1, 26, Fmt::F3},
    {&TConfigPara::offr9, 52, Fmt::Shortest},
    {&TConfigPara::offggl, 53, Fmt::Shortest},
};

struct IntBox {
  int TConfigPara::*field;
  int edit;
};
// Used for showing only. OK reads these boxes one by one, because several have rules of their own:
// an order for the energy window, a ceiling for rows and columns, and counts that are rewritten
// when the layout changes.
constexpr IntBox kIntBoxes[] = {
    {&TConfigPara::gtlmin, 13},  {&TConfigPara::powermin, 15}, {&TConfigPara::powermax, 16},
    {&TConfigPara::zhu, 27},     {&TConfigPara::fu, 28},       {&TConfigPara::testrow, 29},
    {&TConfigPara::testnum, 30}, {&TConfigPara::testrow1, 31}, {&TConfigPara::testnum1, 33}};

struct FlagBox {
  int TConfigPara::*field;
  // Check boxes are numbered in a series apart from the edits and the radio buttons: CheckBox1,
  // Edit1 and RadioButton1 are three different controls.
  int check;
};
constexpr FlagBox kFlagBoxes[] = {
    {&TConfigPara::ifsewen, 1},    {&TConfigPara::ifciex, 2},     {&TConfigPara::ifciey, 5},
    {&TConfigPara::ifldl, 6},      {&TConfigPara::iflm, 11},      {&TConfigPara::ifra, 12},
    {&TConfigPara::ifr9, 15},      {&TConfigPara::ifggl, 17},     {&TConfigPara::ifshowtc, 7},
    {&TConfigPara::ifshowciex, 8}, {&TConfigPara::ifshowciey, 9}, {&TConfigPara::ifshowldl, 10},
    {&TConfigPara::ifshowlm, 13},  {&TConfigPara::ifshowra, 14},  {&TConfigPara::ifshowr9, 16},
    {&TConfigPara::ifshowggl, 18}, {&TConfigPara::Monochrome, 4}, {&TConfigPara::AutoTime, 3},
};

// Judge box -> show box.
constexpr std::pair<int, int> kCoupling[] = {{1, 7}, {2, 8}, {5, 9}, {6, 10}, {11, 13}, {12, 14}, {15, 16}, {17, 18}};

// The record's fields and their boxes.
struct RecordDouble {
  double TSettingsRecord::*field;
  int edit;
};
// Not the same set as kDoubleBoxes: box 34 is added and box 35 is absent, so a loaded record
// leaves the maximum integration time as it stands. The fixture layout, LED kind, test type and
// reference source are not in the record's tables either.
constexpr RecordDouble kRecordDoubles[] = {
    {&TSettingsRecord::sewen2, 2},       {&TSettingsRecord::sewen, 1},        {&TSettingsRecord::ciexmax, 4},
    {&TSettingsRecord::ciexmin, 3},      {&TSettingsRecord::cieymax, 7},      {&TSettingsRecord::cieymin, 5},
    {&TSettingsRecord::ldlmax, 17},      {&TSettingsRecord::ldlmin, 10},      {&TSettingsRecord::lmmax, 39},
    {&TSettingsRecord::lmmin, 38},       {&TSettingsRecord::ramax, 37},       {&TSettingsRecord::ramin, 36},
    {&TSettingsRecord::r9max, 45},       {&TSettingsRecord::r9min, 44},       {&TSettingsRecord::gglmax, 49},
    {&TSettingsRecord::gglmin, 48},      {&TSettingsRecord::sewenstand, 18},  {&TSettingsRecord::sewenpiancha, 19},
    {&TSettingsRecord::ciexstand, 20},   {&TSettingsRecord::ciexpiancha, 21}, {&TSettingsRecord::cieystand, 22},
    {&TSettingsRecord::cieypiancha, 23}, {&TSettingsRecord::ldlstand, 24},    {&TSettingsRecord::ldlpiancha, 25},
    {&TSettingsRecord::lmstand, 40},     {&TSettingsRecord::lmpiancha, 41},   {&TSettingsRecord::rastand, 42},
    {&TSettingsRecord::rapiancha, 43},   {&TSettingsRecord::r9stand, 46},     {&TSettingsRecord::r9piancha, 47},
    {&TSettingsRecord::gglstand, 50},    {&TSettingsRecord::gglpiancha, 51},  {&TSettingsRecord::offsetzhu, 6},
    {&TSettingsRecord::offsetlm, 8},     {&TSettingsRecord::offsetx, 9},      {&TSettingsRecord::offsety, 11},
    {&TSettingsRecord::offsetfeng, 12},  {&TSettingsRecord::offdianya, 14},   {&TSettingsRecord::offdianya1, 26},
    {&TSettingsRecord::offr9, 52},       {&TSettingsRecord::offra, 34},       {&TSettingsRecord::offggl, 53},
};
struct RecordInt {
  int32_t TSettingsRecord::*field;
  // An edit number in kRecordInts but a check box number in kRecordFlags. The loop that walks the
  // table decides between Edit and Check, so the two tables must not be mixed.
  int edit;
};
constexpr RecordInt kRecordInts[] = {
    {&TSettingsRecord::gtlmin, 13}, {&TSettingsRecord::powermin, 15}, {&TSettingsRecord::powermax, 16}};
constexpr RecordInt kRecordFlags[] = {
    {&TSettingsRecord::ifsewen, 1},    {&TSettingsRecord::ifciex, 2},     {&TSettingsRecord::ifciey, 5},
    {&TSettingsRecord::ifldl, 6},      {&TSettingsRecord::ifra, 12},      {&TSettingsRecord::iflm, 11},
    {&TSettingsRecord::ifr9, 15},      {&TSettingsRecord::ifggl, 17},     {&TSettingsRecord::ifshowciex, 8},
    {&TSettingsRecord::ifshowciey, 9}, {&TSettingsRecord::ifshowldl, 10}, {&TSettingsRecord::ifshowra, 14},
    {&TSettingsRecord::ifshowlm, 13},  {&TSettingsRecord::ifshowtc, 7},   {&TSettingsRecord::ifshowr9, 16},
    {&TSettingsRecord::ifshowggl, 18}, {&TSettingsRecord::AutoTime, 3},   {&TSettingsRecord::Monochrome, 4},
};

// Edits that take their field's value when empty before OK and before a save.
constexpr int kFieldDefaultEdits[] = {1, 2, 3, 4, 5, 7, 10, 17, 18, 19, 20, 21, 22, 23, 24, 25};

// The box's form, with as many more decimals as the stored value needs: a box never shows a limit rounded, so
// what the operator sees and retypes is the limit in force.
template <class Number>
QString Format(Number v, Fmt f) {
  // The number keeps its own type up to the formatter. A float widened to double first would bring
  // digits nobody entered: 0.1 as a float is 0.10000000149011612 as a double.
  switch (f) {
    case Fmt::Shortest: return Q(FormatShortest(v));
    case Fmt::F1: return Q(FormatDecimalAtLeast(v, 1));
    case Fmt::F2: return Q(FormatDecimalAtLeast(v, 2));
    case Fmt::F3: return Q(FormatDecimalAtLeast(v, 3));
    case Fmt::F4: return Q(FormatDecimalAtLeast(v, 4));
  }
  // Reached only by a value that is none of the enumerators. Without a default case the compiler
  // can warn when a new form is added to Fmt but not handled here.
  return {};
}

const DoubleBox* DoubleBoxOf(int edit) {
  // Returns null for a box outside the table, such as 32 or 34. The callers that fill empty boxes
  // dereference the result directly, so their number lists may hold only boxes listed in
  // kDoubleBoxes.
  for (const DoubleBox& b : kDoubleBoxes) {
    if (b.edit == edit) return &b;
  }
  return nullptr;
}

}  // namespace

TestSettingsDialog::TestSettingsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("testset"));
  setWindowTitle(QStringLiteral("测试设置"));
  setModal(true);
  prompts_.warn = [this](const QString& caption, const QString& text) { QMessageBox::warning(this, caption, text); };
  prompts_.askFile = [this](bool save) {
    return AskFileName(this, QStringLiteral("7100 (*.set)"), QStringLiteral("set"), save, false);
  };
  Build();
}

void TestSettingsDialog::SetWiring(Wiring w) { wiring_ = std::move(w); }

void TestSettingsDialog::SetPrompts(Prompts p) {
  // An empty function leaves the prompt already set. Warn and the two file buttons call the
  // prompts without testing them, and this keeps them callable.
  if (p.warn) prompts_.warn = std::move(p.warn);
  if (p.askFile) prompts_.askFile = std::move(p.askFile);
}

QLineEdit* TestSettingsDialog::Edit(int n) const {
  // Null for a number that Build did not register. The code here mostly uses the result at once
  // without a test, so a number added to one of the tables needs its box made in Build first.
  auto it = edits_.find(n);
  return it == edits_.end() ? nullptr : it->second;
}
QCheckBox* TestSettingsDialog::Check(int n) const {
  auto it = checks_.find(n);
  return it == checks_.end() ? nullptr : it->second;
}
QRadioButton* TestSettingsDialog::Radio(int n) const {
  auto it = radios_.find(n);
  return it == radios_.end() ? nullptr : it->second;
}

// The language table's own rule: English only for exactly "English".
bool TestSettingsDialog::English() const { return ConfigPara.Language == "English"; }

void TestSettingsDialog::Warn(const QString& text) { prompts_.warn(LangText(&TLanguageSet::TextTip), text); }

// ---------------------------------------------------------------------------------------------------------------
// The form

void TestSettingsDialog::Build() {
  // The patterns filter typing by character, not by form: "1.2.3" and an empty box both pass. They
  // also do not hold back setText, so a stored negative number is still displayed. The conversion
  // on OK or on saving is what decides.
  const QRegularExpression limitKeys(QStringLiteral("[0-9.]*"));
  const QRegularExpression offsetKeys(QStringLiteral("[-0-9.]*"));
  const QRegularExpression digitKeys(QStringLiteral("[0-9]*"));
  auto edit = [&](int n, const QRegularExpression& keys) {
    // Created under the dialog, but adding it to a group's layout makes that group its parent.
    // That is what lets ModeChanged disable a whole set of limit boxes through the group.
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("Edit%1").arg(n));
    e->setValidator(new QRegularExpressionValidator(keys, e));
    e->setMaximumWidth(90);
    edits_[n] = e;
    return e;
  };
  auto check = [&](int n, const QString& caption, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QStringLiteral("CheckBox%1").arg(n));
    checks_[n] = c;
    return c;
  };
  auto radio = [&](int n, const QString& caption, QWidget* parent) {
    // Radio buttons exclude one another among siblings, so the parent defines the group. Buttons 1
    // and 2, 4 to 6, and 3, 7 and 8 each need a box of their own, or choosing an LED kind would
    // clear the judgement mode.
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(QStringLiteral("RadioButton%1").arg(n));
    radios_[n] = r;
    return r;
  };
  // Captions that the main window's language switch sets from the language table.
  using Slot = std::string TLanguageSet::*;
  auto texted = [&](auto* w, Slot slot) {
    // Keeps the widget's pointer for later language switches; the widget belongs to the dialog, as
    // does the list. An empty text in the table leaves the caption that is already showing, so a
    // missing translation does not blank a label.
    retranslators_.push_back([w, slot](const TLanguageSet& t) {
      if (!(t.*slot).empty()) w->setText(Q(t.*slot));
    });
    return w;
  };
  auto titled = [&](QGroupBox* g, Slot slot) {
    retranslators_.push_back([g, slot](const TLanguageSet& t) {
      if (!(t.*slot).empty()) g->setTitle(Q(t.*slot));
    });
    return g;
  };
  auto label = [&](const QString& caption, QWidget* parent, Slot slot) {
    return texted(new QLabel(caption, parent), slot);
  };
  auto pairGroup = [&](const QString& title, const char* name,
                       std::initializer_list<std::tuple<const char*, int, int, Slot>> rows) {
    auto* g = new QGroupBox(title, this);
    g->setObjectName(QString::fromLatin1(name));
    auto* grid = new QGridLayout(g);
    int r = 0;
    for (const auto& [caption, a, b, slot] : rows) {
      grid->addWidget(label(QString::fromUtf8(caption), g, slot), r, 0);
      grid->addWidget(edit(a, limitKeys), r, 1);
      grid->addWidget(new QLabel(QStringLiteral("~"), g), r, 2);
      grid->addWidget(edit(b, limitKeys), r, 3);
      ++r;
    }
    return g;
  };

  auto* modeBox = new QGroupBox(QStringLiteral("判别模式"), this);
  // Captions of the form that the language table has no text for: the dialog's own English ones.
  auto ownEnglish = [&](QWidget* w, const QString& chinese, const QString& english) {
    // The language is asked when the entry runs, not when it is registered, so one entry serves
    // both directions of the switch. The table passed in is ignored.
    retranslators_.push_back([this, w, chinese, english](const TLanguageSet&) {
      const QString text = English() ? english : chinese;
      // The setter differs by kind of widget. The window test comes last and fits the dialog
      // itself; a plain label passed here would match no branch and keep its caption.
      if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
      else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
      else if (w->isWindow()) w->setWindowTitle(text);
    });
  };
  ownEnglish(this, QStringLiteral("测试设置"), QStringLiteral("test settings"));
  ownEnglish(modeBox, QStringLiteral("判别模式"), QStringLiteral("judgement mode"));
  auto* modeLayout = new QHBoxLayout(modeBox);
  modeLayout->addWidget(texted(radio(1, QStringLiteral("判别模式一"), modeBox), &TLanguageSet::TextJudgeMode1));
  modeLayout->addWidget(texted(radio(2, QStringLiteral("判别模式二 "), modeBox), &TLanguageSet::TextJudgeMode2));
  using L = TLanguageSet;
  groupBox7_ = pairGroup(QStringLiteral("最小最大模式"), "GroupBox7",
                         {{"CCT", 1, 2, &L::TextCCTMinMax},
                          {"CIE-X", 3, 4, &L::TextCIEXMinMax},
                          {"CIE-Y", 5, 7, &L::TextCIEYMinMax},
                          {"显色指数", 36, 37, &L::TextRaMinMax},
                          {"漏电流uA", 10, 17, &L::TextIrMinMax},
                          {"光通量lm", 38, 39, &L::TextFluxMinMax},
                          {"R9", 44, 45, &L::TextR9MinMax},
                          {"光功率", 48, 49, &L::TextEfficiencyMinMax}});
  groupBox8_ = pairGroup(QStringLiteral("标准偏差模式"), "GroupBox8",
                         {{"CCT", 18, 19, &L::TextCCTStandardDeviation},
                          {"CIE-X", 20, 21, &L::TextCIEXStandardDeviation},
                          {"CIE-Y", 22, 23, &L::TextCIEYStandardDeviation},
                          {"显色指数", 42, 43, &L::TextRaStandardDeviation},
                          {"漏电流uA", 24, 25, &L::TextIrStandardDeviation},
                          {"光通量lm", 40, 41, &L::TextFluxStandardDeviation},
                          {"R9", 46, 47, &L::TextR9StandardDeviation},
                          {"光功率", 50, 51, &L::TextEfficiencyStandardDeviation}});
  titled(groupBox7_, &L::TextMinMaxMode);
  titled(groupBox8_, &L::TextStandardDeviationMode);

  judge_ = new QGroupBox(QStringLiteral("判别参数选择"), this);
  QGroupBox* judge = judge_;
  auto* jl = new QGridLayout(judge);
  show_ = new QGroupBox(QStringLiteral("显示参数选择"), this);
  QGroupBox* show = show_;
  auto* sl = new QGridLayout(show);
  const std::tuple<int, int, const char*, const char*> items[] = {
      {1, 7, "CCT", "CCT"},    {2, 8, "x", "x"},           {5, 9, "y", "y"},     {12, 14, "Ra", "Ra"},
      {6, 10, "漏电流", "Ir"}, {11, 13, "光通量", "Flux"}, {15, 16, "R9", "R9"}, {17, 18, "光功率", "Efficiency"}};
  int i = 0;
  // Four items to a row, at the same place in both groups, so that a judge box and its show box
  // correspond: the sixth item (i = 5) lands in row 1, column 1 of each.
  for (const auto& [j, s, caption, english] : items) {
    jl->addWidget(check(j, QString::fromUtf8(caption), judge), i / 4, i % 4);
    sl->addWidget(check(s, QString::fromUtf8(caption), show), i / 4, i % 4);
    // Check finds the boxes only because the two check calls above have just registered them;
    // moved before those calls it would hand over null.
    ownEnglish(Check(j), QString::fromUtf8(caption), QString::fromLatin1(english));
    ownEnglish(Check(s), QString::fromUtf8(caption), QString::fromLatin1(english));
    ++i;
  }

  auto* offsets = titled(new QGroupBox(QStringLiteral("校准偏移系数(OFFSET)"), this), &L::TextOffset);
  auto* ol = new QGridLayout(offsets);
  // Ra and R9 have no slot of their own and keep the form's caption.
  const std::tuple<const char*, int, Slot> offsetItems[] = {{"光通量", 8, &L::TextFluxLm},
                                                            {"色品坐标X", 9, &L::TextCIEX},
                                                            {"色品坐标Y", 11, &L::TextCIEY},
                                                            {"主波长", 6, &L::TextWdNm},
                                                            {"峰波长", 12, &L::TextWpNm},
                                                            {"电压1", 14, &L::TextVF1V},
                                                            {"电压2", 26, &L::TextVF2V},
                                                            {"Ra", 34, nullptr},
                                                            {"R9", 52, nullptr},
                                                            {"光功率", 53, &L::TextPMw}};
  i = 0;
  for (const auto& [caption, n, slot] : offsetItems) {
    auto* l = new QLabel(QString::fromUtf8(caption), offsets);
    // Ra and R9 carry a null member pointer, and reading the table through it would be undefined,
    // so their labels get no entry for the language switch.
    if (slot) texted(l, slot);
    // Two items to a row, each taking a label column and a box column: the fourth item (i = 3) has
    // its label in row 1, column 2 and its box in column 3.
    ol->addWidget(l, i / 2, (i % 2) * 2);
    ol->addWidget(edit(n, offsetKeys), i / 2, (i % 2) * 2 + 1);
    ++i;
  }

  auto* pixel = titled(new QGroupBox(QStringLiteral("光谱类型"), this), &L::TextSpectrometerType);
  auto* pl = new QHBoxLayout(pixel);
  for (auto [n, caption] : {std::pair{7, "1024"}, std::pair{8, "2048"}, std::pair{3, "OPT"}}) {
    QRadioButton* r = radio(n, QString::fromLatin1(caption), pixel);
    // Built disabled: the buttons display the stored spectrometer type and the operator cannot
    // change it here.
    r->setEnabled(false);
    pl->addWidget(r);
  }

  auto* energy = titled(new QGroupBox(QStringLiteral("能量线设置"), this), &L::TextEnergyLineSet);
  auto* el = new QGridLayout(energy);
  el->addWidget(label(QStringLiteral("下限(%)"), energy, &L::TextDownPct), 0, 0);
  el->addWidget(edit(15, offsetKeys), 0, 1);
  el->addWidget(label(QStringLiteral("上限(%)"), energy, &L::TextUpPct), 0, 2);
  el->addWidget(edit(16, offsetKeys), 0, 3);
  // Built disabled, yet still part of the form's data: OK converts both boxes and tests their
  // order before anything else.
  Edit(15)->setEnabled(false);
  Edit(16)->setEnabled(false);
  el->addWidget(texted(check(3, QStringLiteral("自动调整积分时间  "), energy), &L::TextAutoAdjustIntegrationTime), 1, 0,
                1, 4);

  auto* misc = new QGroupBox(this);
  auto* ml = new QGridLayout(misc);
  ml->addWidget(label(QStringLiteral("预热时间(ms)"), misc, &L::TextWarmingUpTimeMs), 0, 0);
  ml->addWidget(edit(32, offsetKeys), 0, 1);
  ml->addWidget(label(QStringLiteral("最小光通量(lm)"), misc, &L::TextMinimumFluxLm), 1, 0);
  ml->addWidget(edit(13, digitKeys), 1, 1);
  ml->addWidget(label(QStringLiteral("最大积分时间："), misc, &L::TextMaxIntegrationTime), 2, 0);
  ml->addWidget(edit(35, offsetKeys), 2, 1);
  ml->addWidget(texted(check(4, QStringLiteral("是否单色光测试       "), misc), &L::TextIfMonochromaticLightTest), 3, 0,
                1, 2);

  auto* ledKind = new QGroupBox(this);
  auto* ll = new QHBoxLayout(ledKind);
  ll->addWidget(texted(radio(4, QStringLiteral("可见光"), ledKind), &L::TextVisible));
  ll->addWidget(texted(radio(5, QStringLiteral("红外光"), ledKind), &L::TextInfrared));
  ll->addWidget(texted(radio(6, QStringLiteral("紫外光"), ledKind), &L::TextUV));
  Radio(4)->setChecked(true);

  auto* source = new QGroupBox(QStringLiteral("标准光源"), this);
  ownEnglish(source, QStringLiteral("标准光源"), QStringLiteral("reference source"));
  auto* srcl = new QHBoxLayout(source);
  sdcm_ = new QComboBox(source);
  sdcm_->setObjectName(QStringLiteral("ComBo_SDCM_SelectTc"));
  srcl->addWidget(sdcm_);

  auto* layout = titled(new QGroupBox(QStringLiteral("排列组合"), this), &L::TextPermutation);
  auto* lay = new QGridLayout(layout);
  lay->addWidget(label(QStringLiteral("主工位"), layout, &L::TextMainStation), 0, 0);
  lay->addWidget(edit(29, digitKeys), 0, 1);
  lay->addWidget(label(QStringLiteral("排"), layout, &L::TextLine), 0, 2);
  lay->addWidget(edit(30, digitKeys), 0, 3);
  lay->addWidget(label(QStringLiteral("列"), layout, &L::TextList), 0, 4);
  lay->addWidget(label(QStringLiteral("副工位"), layout, &L::TextDeputyStation), 1, 0);
  lay->addWidget(edit(31, digitKeys), 1, 1);
  lay->addWidget(label(QStringLiteral("排"), layout, &L::TextLine), 1, 2);
  lay->addWidget(edit(33, digitKeys), 1, 3);
  lay->addWidget(label(QStringLiteral("列"), layout, &L::TextList), 1, 4);

  auto* counts = new QGroupBox(QStringLiteral("测试颗数"), this);
  auto* cl = new QHBoxLayout(counts);
  cl->addWidget(edit(27, digitKeys));
  cl->addWidget(edit(28, digitKeys));
  // Hidden but in use. When the layout changes, OK writes rows times columns into these two boxes
  // and reads the counts back from them, so they cannot simply be removed.
  counts->setVisible(false);

  auto* other = new QWidget(this);
  auto* otl = new QGridLayout(other);
  otl->addWidget(label(QStringLiteral("排线选择："), other, &L::TextFlatCableSelect), 0, 0);
  comboBox1_ = new QComboBox(other);
  comboBox1_->setObjectName(QStringLiteral("ComboBox1"));
  comboBox1_->addItems({QStringLiteral("单"), QStringLiteral("双")});
  otl->addWidget(comboBox1_, 0, 1);
  otl->addWidget(label(QStringLiteral("测试类型："), other, &L::TextTestType), 1, 0);
  comboBox2_ = new QComboBox(other);
  comboBox2_->setObjectName(QStringLiteral("ComboBox2"));
  otl->addWidget(comboBox2_, 1, 1);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    // A push button in a QDialog is an auto-default button unless told otherwise, and Return typed
    // in an edit box would then press one. With this off for the whole row, Return neither
    // confirms nor opens a file prompt.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* save = texted(button("Button4", QStringLiteral("保存设置")), &L::TextSaveSettings);
  QPushButton* load = texted(button("Button5", QStringLiteral("导入设置")), &L::TextImportSettings);
  buttons->addStretch(1);
  QPushButton* ok = texted(button("BitBtn1", QStringLiteral("确定(&O)")), &L::TextConfirm);
  QPushButton* cancel = texted(button("Button1", QStringLiteral("取消")), &L::TextCancel);

  // Three columns, so that the whole dialog stands on a 1366 x 768 station screen: the two limit groups beside
  // the item choices, then the offsets, the spectrometer's settings and the station's.
  auto* grid = new QGridLayout;
  grid->addWidget(modeBox, 0, 0, 1, 3);
  grid->addWidget(groupBox7_, 1, 0);
  grid->addWidget(groupBox8_, 1, 1);
  auto* choices = new QVBoxLayout;
  choices->addWidget(judge);
  choices->addWidget(show);
  choices->addStretch(1);
  grid->addLayout(choices, 1, 2);
  grid->addWidget(offsets, 2, 0, Qt::AlignTop);
  auto* middle = new QVBoxLayout;
  middle->addWidget(pixel);
  middle->addWidget(energy);
  middle->addWidget(misc);
  middle->addStretch(1);
  grid->addLayout(middle, 2, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(ledKind);
  right->addWidget(source);
  right->addWidget(layout);
  right->addWidget(other);
  right->addStretch(1);
  grid->addLayout(right, 2, 2);
  grid->addWidget(counts, 3, 0);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);
  top->setSizeConstraint(QLayout::SetFixedSize);  // the dialog refuses every resize

  // Needs every check box registered, since Couple connects to the widget that Check returns. For
  // that reason the signals are wired at the end of Build.
  for (const auto& [j, s] : kCoupling) Couple(j, s);
  connect(Radio(1), &QRadioButton::toggled, this, [this] { ModeChanged(); });
  connect(Radio(2), &QRadioButton::toggled, this, [this] { ModeChanged(); });
  connect(ok, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(save, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(load, &QPushButton::clicked, this, [this] { Button5Click(); });
  // The activated signal comes only from the operator's own choice, not from setCurrentIndex, so
  // FormShow can refill the list without copying files and reloading the configuration.
  connect(comboBox2_, &QComboBox::activated, this, [this](int) { ComboBox2Change(); });
}

void TestSettingsDialog::Retranslate(const TLanguageSet& t) {
  // Entries that have no text in the table ask ConfigPara.Language through English, so the
  // language must be set there before this call, and it must agree with the table passed in.
  for (const auto& apply : retranslators_) apply(t);
  const bool english = English();
  // The station-kind list keeps its entries, by index; only the words change.
  comboBox1_->setItemText(0, english ? QStringLiteral("single") : QStringLiteral("单"));
  comboBox1_->setItemText(1, english ? QStringLiteral("double") : QStringLiteral("双"));
  judge_->setTitle(english ? QStringLiteral("judged items") : QStringLiteral("判别参数选择"));
  show_->setTitle(english ? QStringLiteral("shown items") : QStringLiteral("显示参数选择"));
}

void TestSettingsDialog::Couple(int judge, int show) {
  connect(Check(judge), &QCheckBox::toggled, this, [this, show](bool on) {
    // Judging an item forces it to be shown: ticking CheckBox1 ticks CheckBox7 and greys it.
    // Unticking CheckBox1 only frees CheckBox7, which stays ticked until the operator clears it.
    if (on) Check(show)->setChecked(true);
    Check(show)->setEnabled(!on);
  });
}

void TestSettingsDialog::ApplyCoupling() {
  for (const auto& [j, s] : kCoupling) {
    // Repeats the rule without waiting for a signal. The toggled signal is sent only on a change,
    // so a judge box that was already in the wanted state would leave its show box as the last
    // fill set it.
    if (Check(j)->isChecked()) Check(s)->setChecked(true);
    Check(s)->setEnabled(!Check(j)->isChecked());
  }
}

void TestSettingsDialog::ModeChanged() {
  // Only greys the group that is not in use. Its boxes keep their values, and OK still converts
  // and checks them.
  groupBox7_->setEnabled(Radio(1)->isChecked());
  groupBox8_->setEnabled(Radio(2)->isChecked());
}

void TestSettingsDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Refilled on each show, so edits abandoned by a cancel do not come back the next time the
  // dialog opens.
  FormShow();
}

void TestSettingsDialog::done(int r) {
  // accept, reject, the Escape key and the window's close button all end in this function, so the
  // busy flag is cleared whichever way the dialog closes.
  TestBusy.store(0);
  QDialog::done(r);
}

// ---------------------------------------------------------------------------------------------------------------
// Filling

void TestSettingsDialog::FormShow() {
  // Fills the controls from ConfigPara. The order matters: remembered values are cleared before
  // ShowValue records new ones, and RememberShownControls runs last, after the coupling and the
  // modes have settled. A control set after that point would look to OK like a change by the
  // operator.
  const TConfigPara& c = ConfigPara;
  const bool single = c.gongwei == "单";
  Edit(28)->setEnabled(!single);
  if (single) Edit(28)->setText(QStringLiteral("0"));

  sdcm_->clear();
  for (const std::string& name : SdcmTable.Names) sdcm_->addItem(Q(name));
  // An index outside the list selects nothing. With 5 names and a stored 7 the list shows blank,
  // and OK keeps the 7 unless an entry is picked.
  sdcm_->setCurrentIndex(c.tempsrc >= 0 && c.tempsrc < sdcm_->count() ? c.tempsrc : -1);

  shownValues_.clear();
  ShowValue(32, c.ShiJian, Q(FormatShortest(c.ShiJian)));
  ShowValue(34, c.offra, Format(c.offra, Fmt::F1));
  for (const DoubleBox& b : kDoubleBoxes) ShowValue(b.edit, c.*b.field, Format(c.*b.field, b.fmt));
  for (const IntBox& b : kIntBoxes) Edit(b.edit)->setText(QString::number(c.*b.field));

  comboBox2_->clear();
  for (const std::string& name : ListTestTypes(AppPath())) comboBox2_->addItem(Q(name));
  // A test type is shown as chosen only when one was: a settings file without [Dian] testtype (none ever chosen)
  // reads as 0, which would point at the first type.
  const bool chosen = IniFile(ResolveNoCase(AppPath() / ConfigFileName(ConfigFile::Main)), IniFile::Mode::Deferred)
                          .ValueExists("Dian", "testtype");
  comboBox2_->setCurrentIndex(chosen && c.testtype >= 0 && c.testtype < comboBox2_->count() ? c.testtype : -1);
  // Any nonzero num1 shows the first entry and 0 the second. OK writes 20 or 0, but only when the
  // entry was changed, so another nonzero number survives.
  comboBox1_->setCurrentIndex(c.num1 != 0 ? 0 : 1);

  // The judge flags come first in the table, so ticking CheckBox1 ticks CheckBox7 through Couple,
  // and a stored ifshowtc of 0 then clears it again. ApplyCoupling must follow the loop to restore
  // the rule.
  for (const FlagBox& b : kFlagBoxes) Check(b.check)->setChecked(c.*b.field == 1);
  ApplyCoupling();
  (c.showmoshi == 1 ? Radio(1) : Radio(2))->setChecked(true);
  // Called directly because a radio button that is already in the wanted state sends no toggled
  // signal, and the groups would then keep their initial state.
  ModeChanged();
  (c.guangputype == 1 ? Radio(7) : c.guangputype == 2 ? Radio(8) : Radio(3))->setChecked(true);
  // The LED kind as stored; a kind outside 1 to 3 shows no button and is kept unless one is chosen.
  for (int n : {4, 5, 6}) {
    // Qt refuses to uncheck the checked button of an exclusive group. Exclusion is lifted for the
    // moment of setting, so that a stored kind of 0 can clear all three; a kind of 2 checks button
    // 5.
    Radio(n)->setAutoExclusive(false);
    Radio(n)->setChecked(c.ledtype == n - 3);
    Radio(n)->setAutoExclusive(true);
  }
  // Must stay the last step: it takes the state that OK compares against.
  RememberShownControls();
}

void TestSettingsDialog::ShowValue(int edit, double value, const QString& text) {
  Edit(edit)->setText(text);
  // Text and number are kept together, so that BoxValue can recognise an untouched box and give
  // back the number it was filled with rather than one converted from its text.
  shownValues_[edit] = {text, value};
}

std::optional<double> TestSettingsDialog::BoxValue(int edit) const {
  // An untouched box returns the stored number without a trip through text, so confirming cannot
  // shift a limit by a formatting digit. Surrounding blanks do not count as an edit. Text that was
  // retyped identically also counts as untouched.
  const QString text = Edit(edit)->text().trimmed();
  if (auto it = shownValues_.find(edit); it != shownValues_.end() && it->second.first.trimmed() == text)
    return it->second.second;
  return ParseFloat(text.toStdString());
}

void TestSettingsDialog::RememberShownControls() {
  // Edit boxes are not covered here, because ShowValue remembers the double ones as they are
  // filled. The maps are rebuilt whole, so nothing from an earlier show remains.
  shownChecks_.clear();
  shownRadios_.clear();
  for (const auto& [n, box] : checks_) shownChecks_[n] = box->isChecked();
  for (const auto& [n, button] : radios_) shownRadios_[n] = button->isChecked();
  shownComboBox1_ = comboBox1_->currentIndex();
  shownComboBox2_ = comboBox2_->currentIndex();
  shownSdcm_ = sdcm_->currentIndex();
}

// ---------------------------------------------------------------------------------------------------------------
// OK and cancel

void TestSettingsDialog::BitBtn1Click() {
  // Nothing happens while a job runs, and the dialog stays open. Later, each failed check returns
  // in the same way: boxes may already have received defaults or corrected numbers, but ConfigPara
  // is untouched until the settings file has been written.
  if (JobRunning()) return;
  auto text = [this](int n) { return Edit(n)->text().trimmed().toStdString(); };
  auto I = [&](int n) { return ParseInt(text(n)); };
  auto D = [&](int n) { return BoxValue(n); };
  const QString incorrect = LangText(&TLanguageSet::TextValueIncorrect);

  // 1. The energy window.
  const std::optional<long long> lo = I(15), hi = I(16);
  if (!lo || !hi) return Warn(incorrect);
  // The limits must differ: 40 to 60 passes, 50 to 50 is refused.
  if (!(*lo < *hi)) return Warn(LangText(&TLanguageSet::TextEnergyLimitOrder));

  // 2. Defaults for empty boxes.
  static constexpr std::pair<int, const char*> kDefaults[] = {
      {27, "20"},  {28, "20"}, {32, "0"}, {6, "0"},    {8, "1"},   {9, "0"},     {11, "0"}, {12, "0"},
      {14, "0"},   {13, "0"},  {26, "0"}, {15, "40"},  {16, "60"}, {35, "8000"}, {38, "1"}, {39, "1000"},
      {40, "100"}, {41, "5"},  {36, "1"}, {37, "100"}, {42, "70"}, {43, "1"}};
  for (const auto& [n, def] : kDefaults) {
    // The default goes into the box itself, so the operator sees it if a later check refuses the
    // OK. Boxes 34 and 44 to 53 have no entry in either list and get no default.
    if (Edit(n)->text().trimmed().isEmpty()) Edit(n)->setText(QString::fromLatin1(def));
  }
  for (int n : kFieldDefaultEdits) {
    // These boxes fall back to the value in force rather than to a fixed number, so clearing a CCT
    // limit and pressing OK keeps the old limit.
    if (Edit(n)->text().trimmed().isEmpty()) Edit(n)->setText(Q(FormatShortest(ConfigPara.*DoubleBoxOf(n)->field)));
  }

  // 3. Fixture layout.
  const std::optional<long long> rows = I(29), cols = I(30), rows1 = I(31), cols1 = I(33);
  // The boxes take digits only; a negative count can only come from a damaged settings file and is not written on.
  if (!rows || !cols || !rows1 || !cols1 || *rows < 0 || *cols < 0 || *rows1 < 0 || *cols1 < 0) return Warn(incorrect);
  // Both column boxes are set to 20 even when only one was over: 25 and 12 become 20 and 20. The
  // return gives the operator a look at the corrected numbers, which count only at the next OK.
  if (*cols > 20 || *cols1 > 20) {
    Edit(30)->setText(QStringLiteral("20"));
    Edit(33)->setText(QStringLiteral("20"));
    return Warn(LangText(&TLanguageSet::TextColumnsMax20));
  }
  // Reached only with columns in range, so a layout that breaks both limits needs two corrections,
  // one message at a time.
  if (*rows > 17 || *rows1 > 17) {
    Edit(29)->setText(QStringLiteral("17"));
    Edit(31)->setText(QStringLiteral("17"));
    return Warn(LangText(&TLanguageSet::TextRowsMax17));
  }

  // 4. Every maximum above its minimum.
  struct Pair {
    int min, max;
    const std::string TLanguageSet::*text;
  };
  const Pair pairs[] = {{1, 2, &TLanguageSet::TextCctMaxBelowMin},    {3, 4, &TLanguageSet::TextCieXMaxBelowMin},
                        {5, 7, &TLanguageSet::TextCieYMaxBelowMin},   {10, 17, &TLanguageSet::TextIrMaxBelowMin},
                        {38, 39, &TLanguageSet::TextFluxMaxBelowMin}, {36, 37, &TLanguageSet::TextRaMaxBelowMin},
                        {44, 45, &TLanguageSet::TextR9MaxBelowMin},   {48, 49, &TLanguageSet::TextPowerMaxBelowMin}};
  for (const Pair& p : pairs) {
    // Both judgement modes pass through this check, so a wrong pair in the greyed minimum and
    // maximum group still holds up the OK.
    const std::optional<double> a = D(p.min), b = D(p.max);
    if (!a || !b) return Warn(incorrect);
    // Equal limits are refused as well: 3000 to 3000 fails. Written as a negated "greater than",
    // the test would also refuse a NaN, for which every ordering comparison is false.
    if (!(*b > *a)) return Warn(LangText(p.text));
  }

  // 5 to 7. Everything into a copy; ConfigPara changes only when every box converted.
  TConfigPara c = ConfigPara;
  const std::optional<long long> flux = I(13);
  if (!flux) return Warn(incorrect);
  c.powermin = static_cast<int>(*lo);
  c.powermax = static_cast<int>(*hi);
  c.gtlmin = static_cast<int>(*flux);
  // A count follows its station's rows and columns when they are changed; a layout confirmed as shown keeps the
  // stored count (a file may hold a count that is not rows x columns). A single station shows no deputy count
  // (its box is disabled at "0"): the deputy's count is left as stored.
  const bool mainCounted = *rows != ConfigPara.testrow || *cols != ConfigPara.testnum;
  // A disabled box marks a single station, where the deputy's count must not be recalculated even
  // if its rows or columns were edited. The rows and columns themselves are still stored below.
  const bool deputyCounted = Edit(28)->isEnabled() && (*rows1 != ConfigPara.testrow1 || *cols1 != ConfigPara.testnum1);
  // With a stored layout of 4 by 5 and a count of 18, confirming 4 by 5 keeps 18, while changing
  // the rows to 5 puts 25 here. The limits above cap the product at 17 x 20 = 340.
  if (mainCounted) Edit(27)->setText(QString::number(*rows * *cols));
  if (deputyCounted) Edit(28)->setText(QString::number(*rows1 * *cols1));
  const std::optional<double> delay = D(32), offra = D(34);
  if (!delay || *delay < 0 || !offra) return Warn(incorrect);  // a negative light delay is no delay
  c.ShiJian = static_cast<float>(*delay);
  c.offra = static_cast<float>(*offra);
  for (const DoubleBox& b : kDoubleBoxes) {
    const std::optional<double> v = D(b.edit);
    // Returning from the middle of the loop is harmless, because the fields already converted went
    // into the local copy, which is dropped.
    if (!v) return Warn(incorrect);
    c.*b.field = *v;
  }
  const std::optional<long long> zhu = I(27), fu = I(28);
  // A count is demanded only if it was rewritten above. Unreadable text in a hidden count box does
  // not block an OK that leaves the layout alone.
  if ((mainCounted && !zhu) || (deputyCounted && !fu)) return Warn(incorrect);
  if (mainCounted) c.zhu = static_cast<int>(*zhu);
  if (deputyCounted) c.fu = static_cast<int>(*fu);
  // A control left as it was shown keeps the stored value (a flag of 2 stays 2, an index out of range stays).
  auto radioChanged = [this](std::initializer_list<int> group) {
    // Compares the whole group with what FormShow recorded. A stored value that matches no button,
    // shown as no choice at all, therefore counts as unchanged until a button is pressed.
    for (int n : group)
      if (Radio(n)->isChecked() != shownRadios_[n]) return true;
    return false;
  };
  if (comboBox2_->currentIndex() != shownComboBox2_) c.testtype = comboBox2_->currentIndex();
  if (radioChanged({4, 5, 6})) {
    if (Radio(4)->isChecked()) c.ledtype = 1;
    if (Radio(5)->isChecked()) c.ledtype = 2;
    if (Radio(6)->isChecked()) c.ledtype = 3;
  }
  for (const FlagBox& b : kFlagBoxes)
    if (Check(b.check)->isChecked() != shownChecks_[b.check]) c.*b.field = Check(b.check)->isChecked() ? 1 : 0;
  if (radioChanged({1, 2})) c.showmoshi = Radio(1)->isChecked() ? 1 : 2;
  if (radioChanged({3, 7, 8})) c.guangputype = Radio(7)->isChecked() ? 1 : 2;
  c.testrow = static_cast<int>(*rows);
  c.testnum = static_cast<int>(*cols);
  c.testrow1 = static_cast<int>(*rows1);
  c.testnum1 = static_cast<int>(*cols1);
  if (sdcm_->currentIndex() != shownSdcm_) c.tempsrc = sdcm_->currentIndex();
  // By entry, not by its words: the language switch shows "single" / "double" in place of "单" / "双".
  if (comboBox1_->currentIndex() != shownComboBox1_) c.num1 = comboBox1_->currentIndex() == 0 ? 20 : 0;

  // 10. The settings file first: when it cannot be written, nothing is applied. Only keys whose value changed are
  // written, so an OK with nothing changed leaves the file as it is, byte for byte.
  const std::vector<ConfigKeyName> changed =
      ConfigKeysThatDiffer(ConfigPara, c, ConfigKeysWrittenBy(kWriterTestSettings));
  // With no changed key the write is skipped but the OK goes on: the position arrays are still
  // cleared, the driver files written and the job started.
  if (!changed.empty() && !WriteConfigKeys(c, changed)) {
    return Warn(English() ? QStringLiteral("The settings file KQB7100.ini could not be written; nothing was applied.")
                          : QStringLiteral("设置文件KQB7100.ini无法写入，设置未生效！"));
  }
  // From here the new values are in force. The steps below read ConfigPara and not the copy, so
  // they must stay after this assignment; resizing the arrays any earlier would use the old
  // counts.
  ConfigPara = c;
  if (wiring_.sdcmChosen) wiring_.sdcmChosen(ConfigPara.tempsrc);

  // 8. Per-position arrays: sized to the counts, the run's values cleared; bins and tested flags stay.
  ResizePositionArrays(ConfigPara, PositionArrays);
  for (TStationResults* s : {&PositionArrays.Main, &PositionArrays.Deputy}) {
    // The fills run over each vector's present length, so they belong after the resize; they reach
    // both the positions kept and those just added.
    std::fill(s->Retest.begin(), s->Retest.end(), 0);
    for (std::vector<double>* v : {&s->Tc, &s->x, &s->y, &s->Leakage, &s->Ra, &s->R9, &s->Flux, &s->Efficacy}) {
      std::fill(v->begin(), v->end(), 0.0);
    }
    std::fill(s->PhosphorState.begin(), s->PhosphorState.end(), 0);
    std::fill(s->SortingState.begin(), s->SortingState.end(), 0);
  }

  // 9. Refresh.
  if (wiring_.refresh) wiring_.refresh();

  // 11. Driver SetType keys.
  if (!WriteDriverSetTypes(ConfigPara, ConfigPara.Monochrome == 1)) {
    // Only a warning: the settings are already saved and applied at this point, so the remaining
    // steps run and the dialog closes as usual.
    Warn(English() ? QStringLiteral("A driver settings file could not be written.")
                   : QStringLiteral("光谱仪设置文件无法写入！"));
  }

  // 12. The tester timings, then close.
  TestBusy.store(0);
  // Cleared before the start is attempted, because a refused start puts its own message in the
  // same label a few lines below.
  if (wiring_.statusText) wiring_.statusText(QString());
  bool started = false;
  bool tried = false;
  if (wiring_.startJob) {
    tried = true;
    // The startJob callback takes precedence. StartJob with the environment callback is used only
    // when no startJob was wired, so the job is not requested twice.
    started = wiring_.startJob(13);
  } else if (wiring_.environment) {
    tried = true;
    started = StartJob(13, wiring_.environment());
  }
  // Shown only when a start was attempted and refused. With neither callback wired, the label
  // stays empty and the dialog just closes.
  if (tried && !started && wiring_.statusText) wiring_.statusText(LangText(&TLanguageSet::TextTesting));
  accept();
}

// Drops whatever is in the boxes. A test type chosen in the list meanwhile is not undone, since
// ComboBox2Change has already copied its files and reloaded ConfigPara.
void TestSettingsDialog::Button1Click() { reject(); }

// ---------------------------------------------------------------------------------------------------------------
// The settings record

bool TestSettingsDialog::FillRecordFromBoxes(TSettingsRecord& r) {
  // Turns the boxes into a record without consulting ConfigPara except for empty boxes. Unlike OK
  // it tests only that each value converts: a minimum above its maximum can be saved, and OK will
  // object after it is loaded again.
  for (int n : {32, 6, 8, 9, 11, 12}) {
    if (Edit(n)->text().trimmed().isEmpty()) Edit(n)->setText(QStringLiteral("0"));
  }
  for (int n : {1, 2, 3, 4, 5, 7, 10, 17, 18, 19, 20, 21, 22, 23, 24, 25, 36, 37, 38, 39, 40, 41, 42, 43}) {
    // The dereference relies on each number in this list having an entry in kDoubleBoxes; a number
    // without one would make DoubleBoxOf return null.
    if (Edit(n)->text().trimmed().isEmpty()) Edit(n)->setText(Q(FormatShortest(ConfigPara.*DoubleBoxOf(n)->field)));
  }
  auto text = [this](int n) { return Edit(n)->text().trimmed().toStdString(); };
  const std::optional<double> delay = BoxValue(32);
  // On false the record may be partly filled, so the caller passes a copy and discards it.
  if (!delay) return false;
  r.ShiJian = static_cast<float>(*delay);
  for (const RecordDouble& f : kRecordDoubles) {
    const std::optional<double> v = BoxValue(f.edit);
    if (!v) return false;
    r.*f.field = *v;
  }
  for (const RecordInt& f : kRecordInts) {
    const std::optional<long long> v = ParseInt(text(f.edit));
    if (!v) return false;
    r.*f.field = static_cast<int32_t>(*v);
  }
  for (const RecordInt& f : kRecordFlags) r.*f.field = RecordFlag(Check(f.edit)->isChecked());
  r.showmoshi = Radio(1)->isChecked() ? 1 : 2;
  // Stored as a flag for button 7 alone, not as the 1 or 2 that ConfigPara.guangputype uses;
  // buttons 8 and 3 give the same value here.
  r.guangputype = RecordFlag(Radio(7)->isChecked());
  return true;
}

void TestSettingsDialog::ShowRecord(const TSettingsRecord& r) {
  // ShowValue also replaces the remembered number, so OK takes the record's exact value. The
  // remembered check boxes and radio buttons stay as FormShow left them, which is how OK notices
  // what the loaded file changed in them.
  ShowValue(32, r.ShiJian, Q(FormatShortest(r.ShiJian)));
  for (const RecordDouble& f : kRecordDoubles) ShowValue(f.edit, r.*f.field, Q(FormatShortest(r.*f.field)));
  for (const RecordInt& f : kRecordInts) Edit(f.edit)->setText(QString::number(r.*f.field));
  for (const RecordInt& f : kRecordFlags) Check(f.edit)->setChecked(RecordChecked(r.*f.field));
  (r.showmoshi == 1 ? Radio(1) : Radio(2))->setChecked(true);
  // Needed when the record has the mode that is already selected: no toggled signal is sent then.
  ModeChanged();
}

void TestSettingsDialog::Button4Click() {
  TSettingsRecord r = SettingsRecord;  // keeps the reserved bytes of the last loaded file
  // The boxes are converted before the file prompt opens, so a value that cannot be read is
  // reported without first asking for a name.
  if (!FillRecordFromBoxes(r)) return Warn(LangText(&TLanguageSet::TextValueIncorrect));
  const QString file = prompts_.askFile(true);
  if (file.isEmpty()) return;
  // Kept as the current record once a name has been given, even if the write below fails.
  // Cancelling the prompt leaves the earlier record in place.
  SettingsRecord = r;
  const std::filesystem::path p = WithSetExtension(std::filesystem::path(file.toStdString()));
  if (!WriteSettingsRecordFile(p, SettingsRecord)) {
    Warn((English() ? QStringLiteral("The settings file could not be written: ")
                    : QStringLiteral("设置文件无法保存：")) +
         Q(p.string()));
  }
}

void TestSettingsDialog::Button5Click() {
  const QString file = prompts_.askFile(false);
  if (file.isEmpty()) return;
  // Read into a copy, so that a file refused halfway cannot leave a damaged record behind;
  // SettingsRecord changes only after a reading without error.
  TSettingsRecord r = SettingsRecord;
  const SettingsRecordError e = ReadSettingsRecordFile(std::filesystem::path(file.toStdString()), r);
  if (e != SettingsRecordError::None) return Warn(Q(SettingsRecordErrorText(e, English())));
  // The spectrometer type in the file gives way to the one displayed for this station. ShowRecord
  // does not touch those buttons, so the record and the form stay in agreement.
  r.guangputype = RecordFlag(Radio(7)->isChecked());
  SettingsRecord = r;
  // Loading stops at the boxes. The values come into force only when the operator presses OK, and
  // a cancel discards them from the form.
  ShowRecord(SettingsRecord);
}

// ---------------------------------------------------------------------------------------------------------------
// Test types

void TestSettingsDialog::ComboBox2Change() {
  const int index = comboBox2_->currentIndex();
  if (index < 0) return;
  const std::string name = comboBox2_->currentText().toStdString();
  // Read before LoadConfig replaces ConfigPara, because ReopenSpectrometer must know which device
  // type was in use in order to close it.
  const int oldType = ConfigPara.Port2;
  std::string detail;
  // The files and the record of the choice ([Dian] testtype in the copied settings file) go in as one save.
  const TestTypeResult r = ChooseTestTypeFiles(AppPath(), name, oldType, &detail, index);
  if (r == TestTypeResult::BadName || r == TestTypeResult::MissingSource) {
    // A type that lacks a file (or whose folder name is unusable) changes nothing.
    if (r == TestTypeResult::BadName) detail = (TestTypeRoot(AppPath()) / name).string();
    Warn(Q(detail) + LangText(&TLanguageSet::TextFileNotExist));
    comboBox2_->setCurrentIndex(-1);
    return;
  }
  if (r == TestTypeResult::CopyFailed) {
    // Nothing of the new type is in place: the station keeps the type it had, and the list shows it again.
    WriteLog("test type '" + name + "' not chosen: " + detail + " could not be written", kLogSystem);
    Warn((English() ? QStringLiteral("The file could not be written: %1\nThe test type was not changed.")
                    : QStringLiteral("文件无法写入：%1\n测试类型未更改。"))
             .arg(Q(detail)));
    QSignalBlocker quiet(comboBox2_);
    // ConfigPara.testtype still holds the former type, as it is assigned only after the files were
    // copied. A number past the end of the list shows no choice.
    comboBox2_->setCurrentIndex(ConfigPara.testtype < comboBox2_->count() ? ConfigPara.testtype : -1);
    return;
  }
  ConfigPara.testtype = index;
  // The copied files are now the station's settings, so ConfigPara and the arrays are read anew.
  // Edits waiting in the boxes do not survive, because FormShow refills the form below.
  LoadConfig(ConfigPara, BiaoShi, CoordRange, PositionArrays);
  // Runs with the new configuration loaded but before the spectrometer is reopened, so the
  // callback must not count on the new device being open.
  if (wiring_.reloaded) wiring_.reloaded();
  ReopenSpectrometer(oldType, ConfigPara.Port2);
  FormShow();  // the boxes show the type just chosen, so OK cannot write the previous type's values over it
}

void TestSettingsDialog::ReopenSpectrometer(int oldType, int newType) {
  // A wired callback replaces the linked driver function. Both lambdas choose on each call, so
  // open and close can be wired independently.
  auto close = [this](int t) { wiring_.closeSpectrometer ? wiring_.closeSpectrometer(t) : CloseLinkedSpectrometer(t); };
  auto open = [this](int t) {
    return wiring_.openSpectrometer ? wiring_.openSpectrometer(t) : OpenLinkedSpectrometer(t);
  };
  // Covers leaving one of the three types opened from here. Going from 9 to 13 closes 9 and then
  // asks for a restart; with an unchanged type the close is left to the switch below.
  if (oldType != newType && (oldType == 9 || oldType == 11 || oldType == 12)) close(oldType);
  switch (newType) {
    case 9:
    case 11:
    case 12:
      // Closed first even when the type did not change, so that the device starts afresh with the
      // new files. From 9 to 11 the order is close 9, close 11, open 11; from 9 to 9 it is close
      // 9, open 9.
      close(newType);
      // The meaning of the open call's result depends on the type, so LinkedOpenFailed gets both.
      // A failure only warns: the new test type stays chosen.
      if (LinkedOpenFailed(newType, open(newType))) Warn(LangText(&TLanguageSet::TextSpectrumReadFailed));
      break;
    case 13:
      Warn(LangText(&TLanguageSet::TextRestartSoftware));  // the emission adapter opens once, at start
      break;
    default: break;
  }
}

}  // namespace kqb::ui
