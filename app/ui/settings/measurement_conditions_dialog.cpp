/*
 * Shows the current test conditions, takes the operator's changes and gets the chosen power supply
 * ready before a measurement job starts. Confirm works in a fixed order: the boxes are checked and
 * taken into the configuration, an external supply is programmed, the settings file is written,
 * and then the job is started. A failure in the first two steps ends the sequence, while a failed
 * write just warns. links_ can replace the configuration, texts, supplies, clock and job query,
 * with process-wide ones used otherwise. Closing passes through done(), which hands the values to
 * the main window and clears TestBusy.
 */
#include "app/ui/settings/measurement_conditions_dialog.h"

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
#include <QVBoxLayout>

#include "app/engine/log.h"
#include "app/engine/measurement_job.h"
#include "platform/numbers.h"

namespace kqb::ui {

namespace {

// Q and S both convert as UTF-8, so Chinese text survives the way from the configuration to a box
// and back.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Returns the widget in its own type, so that creating, naming and assigning fit in one
// expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

TestConditionsDialog::TestConditionsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("测试条件设置"));

  Label1 = Named(new QLabel(QStringLiteral("注意！设置时请确保所有灯已熄灭！"), this), "Label1");

  GroupBox1 = Named(new QGroupBox(QStringLiteral("电源选择"), this), "GroupBox1");
  // Radio buttons exclude each other within one parent. The supply buttons belong to GroupBox1 and
  // the voltage buttons to GroupBox3, so a choice in one group does not undo the other.
  RadioButton3 = Named(new QRadioButton(QStringLiteral("主机供电"), GroupBox1), "RadioButton3");
  RadioButton4 = Named(new QRadioButton(QStringLiteral("88xx电源供电"), GroupBox1), "RadioButton4");
  RadioButton5 = Named(new QRadioButton(QStringLiteral("IT62xx电源供电"), GroupBox1), "RadioButton5");
  RadioButton6 = Named(new QRadioButton(QStringLiteral("IT68xx电源供电"), GroupBox1), "RadioButton6");
  RadioButton3->setChecked(true);
  Label2 = Named(new QLabel(QStringLiteral("电源串口："), GroupBox1), "Label2");
  cb2 = Named(new QComboBox(GroupBox1), "cb2");
  Label3 = Named(new QLabel(QStringLiteral("继电器板："), GroupBox1), "Label3");
  ComboBox1 = Named(new QComboBox(GroupBox1), "ComboBox1");
  // Entry index and port number differ by one: index 0 is COM1, index 4 is COM5. The form carries
  // the index, so the entries have to stay gapless and in this order.
  for (int i = 1; i <= kSupplyPortEntries; ++i) {
    cb2->addItem(QStringLiteral("COM%1").arg(i));
    ComboBox1->addItem(QStringLiteral("COM%1").arg(i));
  }
  // The relay port is displayed but cannot be chosen here: FormShow sets it, and Button1Click does
  // not read it back.
  ComboBox1->setEnabled(false);
  CheckBox1 = Named(new QCheckBox(QStringLiteral("外部电源供电测试结束关闭输出"), GroupBox1), "CheckBox1");
  auto* g1 = new QGridLayout(GroupBox1);
  g1->addWidget(RadioButton3, 0, 0);
  g1->addWidget(RadioButton4, 0, 1);
  g1->addWidget(RadioButton5, 1, 0);
  g1->addWidget(RadioButton6, 1, 1);
  g1->addWidget(Label2, 2, 0);
  g1->addWidget(cb2, 2, 1);
  g1->addWidget(Label3, 3, 0);
  g1->addWidget(ComboBox1, 3, 1);
  g1->addWidget(CheckBox1, 4, 0, 1, 2);

  GroupBox2 = Named(new QGroupBox(QStringLiteral("测试参数"), this), "GroupBox2");
  Label4 = Named(new QLabel(QStringLiteral("积分时间(ms) ：   "), GroupBox2), "Label4");
  Edit27 = Named(new QLineEdit(GroupBox2), "Edit27");
  Label5 = Named(new QLabel(QStringLiteral("电流(mA)：  "), GroupBox2), "Label5");
  Edit18 = Named(new QLineEdit(GroupBox2), "Edit18");
  Label6 = Named(new QLabel(QStringLiteral("反向电压(V)：   "), GroupBox2), "Label6");
  Edit19 = Named(new QLineEdit(GroupBox2), "Edit19");
  Label7 = Named(new QLabel(QStringLiteral("限压设置(V)：  "), GroupBox2), "Label7");
  Edit1 = Named(new QLineEdit(GroupBox2), "Edit1");
  Label8 = Named(new QLabel(QStringLiteral("点亮延时(ms) ：   "), GroupBox2), "Label8");
  Edit2 = Named(new QLineEdit(GroupBox2), "Edit2");
  Label9 = Named(new QLabel(QStringLiteral("反向延时(ms) ：   "), GroupBox2), "Label9");
  Edit3 = Named(new QLineEdit(GroupBox2), "Edit3");
  auto* g2 = new QGridLayout(GroupBox2);
  // The order of the pairs is the order of the rows in the grid layout.
  const std::pair<QLabel*, QLineEdit*> rows[] = {{Label4, Edit27}, {Label5, Edit18}, {Label6, Edit19},
                                                 {Label7, Edit1},  {Label8, Edit2},  {Label9, Edit3}};
  int r = 0;
  for (const auto& [label, edit] : rows) {
    g2->addWidget(label, r, 0);
    g2->addWidget(edit, r, 1);
    ++r;
  }
  // The tester board's delays and its own supply voltage are kept but not offered.
  for (QWidget* w : {static_cast<QWidget*>(Label8), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Label9),
                     static_cast<QWidget*>(Edit3)})
    w->setVisible(false);

  GroupBox3 = Named(new QGroupBox(QStringLiteral("电压选择（主机供电）"), this), "GroupBox3");
  RadioButton1 = Named(new QRadioButton(QStringLiteral("5V"), GroupBox3), "RadioButton1");
  RadioButton2 = Named(new QRadioButton(QStringLiteral("24V"), GroupBox3), "RadioButton2");
  RadioButton1->setChecked(true);
  auto* g3 = new QHBoxLayout(GroupBox3);
  g3->addWidget(RadioButton1);
  g3->addWidget(RadioButton2);
  // Hidden, yet still in use: FormShow sets the voltage buttons and Button1Click reads them, so
  // the stored choice passes through a confirm unchanged.
  GroupBox3->setVisible(false);

  Button1 = Named(new QPushButton(QStringLiteral("确  定"), this), "Button1");
  Button2 = Named(new QPushButton(QStringLiteral("取消"), this), "Button2");
  // Keeps Enter in one of the edits from pressing a button, which for Button1 could program a
  // supply and start a job.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &TestConditionsDialog::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TestConditionsDialog::Button2Click);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* main = new QVBoxLayout(this);
  main->addWidget(Label1);
  main->addWidget(GroupBox1);
  main->addWidget(GroupBox2);
  main->addWidget(GroupBox3);
  main->addLayout(buttons);
}

// Sets the texts without a check, so an empty table entry blanks its widget. The hidden widgets
// are translated too; the "5V" and "24V" buttons keep their fixed texts.
void TestConditionsDialog::Retranslate(const TLanguageSet& t) {
  setWindowTitle(Q(t.TextTestConditionSet));
  Label1->setText(Q(t.TextSwitchOffNote));
  GroupBox1->setTitle(Q(t.TextPowerSourceSelect));
  RadioButton3->setText(Q(t.TextTesterSupply));
  RadioButton4->setText(Q(t.TextM88Supply));
  RadioButton5->setText(Q(t.TextIT62xxSupply));
  RadioButton6->setText(Q(t.TextIT68xxSupply));
  Label2->setText(Q(t.TextSupplyPort));
  Label3->setText(Q(t.TextRelayPort));
  CheckBox1->setText(Q(t.TextSupplyOffAfterTest));
  GroupBox2->setTitle(Q(t.TextTestParameters));
  Label4->setText(Q(t.TextIntegrationTimeMs));
  Label5->setText(Q(t.TextCurrentMa));
  Label6->setText(Q(t.TextReverseVoltageV));
  Label7->setText(Q(t.TextVoltageLimit));
  Label8->setText(Q(t.TextLightDelay));
  Label9->setText(Q(t.TextReverseDelay));
  GroupBox3->setTitle(Q(t.TextVoltageSelectTester));
  Button1->setText(Q(t.TextConfirm));
  Button2->setText(Q(t.TextCancel));
}

// Gives a reference, so what Button1Click takes over is in force at once for whoever reads the
// same configuration.
TConfigPara& TestConditionsDialog::Cfg() { return links_.cfg ? *links_.cfg : ConfigPara; }
const TLanguageSet& TestConditionsDialog::Texts() const { return links_.texts ? *links_.texts : LanguageSet; }

// Without a showTip link the message box is modal, and the calling handler goes on only after the
// operator has closed it.
void TestConditionsDialog::Tip(const QString& text) {
  if (links_.showTip) return links_.showTip(text);
  QMessageBox box(QMessageBox::Warning, Q(Texts().TextTip), text, QMessageBox::Ok, this);
  box.exec();
}

// The tester board is the answer when none of the three external supplies is checked.
int TestConditionsDialog::CheckedSupply() const {
  if (RadioButton4->isChecked()) return kSupplyM88;
  if (RadioButton5->isChecked()) return kSupplyIT6200;
  if (RadioButton6->isChecked()) return kSupplyIT68xx;
  return kSupplyTesterBoard;
}

void TestConditionsDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// FormClose runs before the base class ends the dialog, so the main window's boxes are already up
// to date when exec() returns.
void TestConditionsDialog::done(int result) {
  FormClose();
  QDialog::done(result);
}

// Loads the widgets from the configuration at each show, which discards whatever was typed and not
// confirmed the last time.
void TestConditionsDialog::FormShow() {
  const TestConditionsForm f = ShownTestConditions(Cfg());
  Edit27->setText(Q(f.integrationTime));
  Edit19->setText(Q(f.reverseVoltage));
  Edit18->setText(Q(f.current));
  Edit1->setText(Q(f.voltageLimit));
  cb2->setCurrentIndex(f.supplyPortIndex);
  ComboBox1->setCurrentIndex(f.relayPortIndex);
  Edit2->setText(Q(f.lightDelay));
  Edit3->setText(Q(f.reverseDelay));
  CheckBox1->setChecked(f.offAfterRun);
  (f.fiveVolt ? RadioButton1 : RadioButton2)->setChecked(true);
  QRadioButton* supply[] = {RadioButton3, RadioButton4, RadioButton5, RadioButton6};
  // supplyKind has to lie between 1 and 4, as the index is not checked, and the array has to
  // follow the numbering of the kinds. Kind 2 picks supply[1], which is RadioButton4.
  supply[f.supplyKind - 1]->setChecked(true);
}

// Takes the form over and starts the job; it does not close the dialog itself. The form filled
// here carries no supply kind, since that is accepted separately once the supply has answered.
void TestConditionsDialog::Button1Click() {
  TConfigPara& cfg = Cfg();
  // Must be copied before TakeTestConditions changes cfg, because WriteTestConditions is given the
  // old and the new state.
  const TConfigPara before = cfg;
  const TLanguageSet& t = Texts();
  TestConditionsForm f;
  f.integrationTime = S(Edit27->text());
  f.reverseVoltage = S(Edit19->text());
  f.current = S(Edit18->text());
  f.voltageLimit = S(Edit1->text());
  f.supplyPortIndex = cb2->currentIndex();
  f.lightDelay = S(Edit2->text());
  f.reverseDelay = S(Edit3->text());
  f.fiveVolt = RadioButton1->isChecked();
  f.offAfterRun = CheckBox1->isChecked();
  // Every box is checked before anything is taken: a box without a number changes nothing.
  if (!TakeTestConditions(f, cfg)) {
    Tip(Q(t.TextValueIncorrect));
    return;
  }

  const int kind = CheckedSupply();
  if (IsExternalSupply(kind)) {
    // The leakage box is cleared for the 88xx and IT62xx supplies and left alone for the IT68xx.
    // This happens before the port is tried, so it stays cleared even if programming fails.
    if (kind != kSupplyIT68xx && links_.uncheckLeakageBox) links_.uncheckLeakageBox();
    // The numbers of the voltage-limit and current boxes as they stand (both were checked above).
    const double voltageLimit = ParseFloat(f.voltageLimit).value_or(cfg.xianya);
    const double currentMa = ParseFloat(f.current).value_or(cfg.testdl);
    SupplyCalls& calls = links_.supplies ? *links_.supplies : LinkedSupplies();
    Clock& clock = links_.clock ? *links_.clock : CurrentClock();
    if (ProgramSupply(kind, cfg, voltageLimit, currentMa, calls, clock) != SupplyProgramResult::Programmed) {
      // The supply in use stays what it was: later runs never call a supply whose port did not open.
      Tip(Q(t.TextSerialPortOpenFail));
      // cfg already holds the values of the boxes at this point. They remain in force for the
      // session, but nothing is written and no job is started.
      return;
    }
    cfg.dianyuan = kind;
    // Success is reported for this kind alone; the other external supplies go on without a
    // message.
    if (kind == kSupplyM88) Tip(Q(t.TextSerialPortOpenSuccessfully));
  } else {
    // The tester board's own supply needs no programming here, so the choice is taken at once.
    cfg.dianyuan = kSupplyTesterBoard;
  }

  // The settings are stored before the job starts, so the job's own write of the integration time never races
  // with this one.
  if (!WriteTestConditions(before, cfg)) {
    // The conditions still hold for this session, but the operator must know they are not stored.
    WriteLog("test conditions: KQB7100.ini could not be written", kLogSystem);
    Tip(QStringLiteral("Error：\"KQB7100.ini\" cannot be written; the test conditions are not stored"));
  }

  // Clears the status first, so an earlier message does not linger when no job is running.
  if (links_.showStatus) links_.showStatus(QString());
  const bool running = links_.jobRunning ? links_.jobRunning() : JobRunning();
  // A running job is not started a second time; the status merely says that testing goes on.
  if (running) {
    if (links_.showStatus) links_.showStatus(Q(t.TextTesting));
  } else if (links_.startJob) {
    links_.startJob();
  }
}

// close() reaches done() by way of QDialog's close handling, so FormClose runs for cancel as well.
void TestConditionsDialog::Button2Click() { close(); }

// The main window gets the values from the configuration, not from the edits. If 20 is stored and
// 30 was typed without confirming, its box is set from the 20. TestBusy is released last, after
// those boxes are set.
void TestConditionsDialog::FormClose() {
  const TConfigPara& cfg = Cfg();
  if (links_.setMainBoxes)
    links_.setMainBoxes(Q(FormatDecimal(double(cfg.testdl), 1)), Q(FormatDecimal(double(cfg.fdy), 1)),
                        QString::number(cfg.jifentime));
  TestBusy.store(0);
}

}  // namespace kqb::ui
