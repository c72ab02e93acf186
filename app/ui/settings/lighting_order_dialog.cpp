#include "app/ui/settings/lighting_order_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/engine/boards.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/ui/common/file_prompt.h"
#include "app/ui/common/language_text.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb::ui {

namespace {

std::filesystem::path SettingsFile() { return ResolveNoCase(AppPath() / "KQB7100.ini"); }

}  // namespace

LightingOrderDialog::LightingOrderDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmtiaoxu"));
  setWindowTitle(QStringLiteral("点亮排序"));
  setModal(true);
  prompts_.warn = [this](const QString& caption, const QString& text) { QMessageBox::warning(this, caption, text); };
  prompts_.askFile = [this](bool save) {
    return AskFileName(this, QStringLiteral("kqb7100 (*.ini)"), QStringLiteral("ini"), save);
  };

  auto* top = new QVBoxLayout(this);
  auto* stationRow = new QHBoxLayout;
  stationLabel_ = new QLabel(QStringLiteral("测试工位："), this);
  stationRow->addWidget(stationLabel_);
  station_ = new QComboBox(this);
  station_->setObjectName(QStringLiteral("RzComboBox1"));
  stationRow->addWidget(station_, 1);
  top->addLayout(stationRow);

  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("AdvStringGrid1"));
  grid_->setColumnCount(2);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  top->addWidget(grid_, 1);

  auto* light = lightGroup_ = new QGroupBox(QStringLiteral("点亮"), this);
  auto* ll = new QHBoxLayout(light);
  ll->addWidget(new QLabel(QStringLiteral("+："), light));
  plus_ = new QLineEdit(light);
  plus_->setObjectName(QStringLiteral("RzEdit1"));
  ll->addWidget(plus_);
  ll->addWidget(new QLabel(QStringLiteral("-："), light));
  minus_ = new QLineEdit(light);
  minus_->setObjectName(QStringLiteral("RzEdit2"));
  ll->addWidget(minus_);
  auto* lightButton = lightButton_ = new QPushButton(QStringLiteral("点亮"), light);
  lightButton->setObjectName(QStringLiteral("RzButton5"));
  ll->addWidget(lightButton);
  top->addWidget(light);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  QPushButton* import = importButton_ = button("RzButton1", QStringLiteral("参数导入"));
  QPushButton* exportButton = exportButton_ = button("RzButton2", QStringLiteral("参数导出"));
  buttons->addStretch(1);
  QPushButton* ok = okButton_ = button("RzButton3", QStringLiteral("确认"));
  QPushButton* cancel = cancelButton_ = button("RzButton4", QStringLiteral("取消"));
  top->addLayout(buttons);
  resize(360, 520);

  connect(station_, &QComboBox::activated, this, [this](int) { RzComboBox1Change(); });
  connect(ok, &QPushButton::clicked, this, [this] { RzButton3Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { RzButton4Click(); });
  connect(import, &QPushButton::clicked, this, [this] { RzButton1Click(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { RzButton2Click(); });
  connect(lightButton, &QPushButton::clicked, this, [this] { RzButton5Click(); });
}

void LightingOrderDialog::Retranslate(const TLanguageSet& t) {
  auto set = [](auto* w, const std::string& text) {
    if (!text.empty()) w->setText(QString::fromStdString(text));
  };
  if (!t.TextLighteningOrder.empty()) setWindowTitle(QString::fromStdString(t.TextLighteningOrder));
  set(stationLabel_, t.TextTestStation);
  if (!t.TextLighten.empty()) lightGroup_->setTitle(QString::fromStdString(t.TextLighten));
  set(lightButton_, t.TextLighten);
  set(importButton_, t.TextImportParams);
  set(exportButton_, t.TextExportParams);
  set(okButton_, t.TextConfirm);
  set(cancelButton_, t.TextCancel);
}

void LightingOrderDialog::SetPrompts(Prompts p) {
  if (p.warn) prompts_.warn = std::move(p.warn);
  if (p.askFile) prompts_.askFile = std::move(p.askFile);
}

// Only the exact name is English, as the language table chooses its texts.
bool LightingOrderDialog::English() const { return ConfigPara.Language == "English"; }
QString LightingOrderDialog::MainName() const { return English() ? QStringLiteral("main") : QStringLiteral("主"); }
QString LightingOrderDialog::DeputyName() const { return English() ? QStringLiteral("deputy") : QStringLiteral("副"); }
int LightingOrderDialog::ShownStation() const { return station_->currentText() == MainName() ? 1 : 2; }

void LightingOrderDialog::Warn(const QString& text) { prompts_.warn(LangText(&TLanguageSet::TextTip), text); }

void LightingOrderDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  TestBusy.store(1);
  FormShow();
}

void LightingOrderDialog::done(int r) {
  TestBusy.store(0);
  QDialog::done(r);
}

void LightingOrderDialog::SwitchOff() {
  if (boards_) boards_->SwitchRelayPowered(ConfigPara, 0, 0);
}

void LightingOrderDialog::FillGrid(int station) {
  const TLightingOrder& o = station == 1 ? main_ : deputy_;
  grid_->clear();
  grid_->setColumnCount(3);
  grid_->setRowCount(static_cast<int>(o.plus.size()));
  grid_->verticalHeader()->setVisible(false);
  const QString channel = LangText(&TLanguageSet::TextLighteningPosition);
  const QStringList titles{LangText(&TLanguageSet::TextLEDPosition), channel + QStringLiteral("+"),
                           channel + QStringLiteral("-")};
  grid_->setHorizontalHeaderLabels(titles);
  // The three columns share the grid's width, and the dialog is wide enough that none of their titles is cut.
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  const QFontMetrics fm = grid_->horizontalHeader()->fontMetrics();
  int needed = grid_->verticalScrollBar()->sizeHint().width() + 2 * grid_->frameWidth();
  for (const QString& t : titles) needed += fm.horizontalAdvance(t) + 24;
  if (QLayout* l = layout()) needed += l->contentsMargins().left() + l->contentsMargins().right();
  if (width() < needed) resize(needed, height());
  for (int i = 0; i < static_cast<int>(o.plus.size()); ++i) {
    auto* pos = new QTableWidgetItem(QString::number(i + 1));
    pos->setFlags(pos->flags() & ~Qt::ItemIsEditable);  // the fixed position column
    grid_->setItem(i, 0, pos);
    grid_->setItem(i, 1, new QTableWidgetItem(QString::number(o.plus[i])));
    grid_->setItem(i, 2, new QTableWidgetItem(QString::number(o.minus[i])));
  }
}

void LightingOrderDialog::RefreshChannels(int station) {
  const TLightingOrder& o = station == 1 ? main_ : deputy_;
  if (grid_->rowCount() != static_cast<int>(o.plus.size())) return FillGrid(station);
  for (int i = 0; i < grid_->rowCount(); ++i) {
    grid_->setItem(i, 1, new QTableWidgetItem(QString::number(o.plus[i])));
    grid_->setItem(i, 2, new QTableWidgetItem(QString::number(o.minus[i])));
  }
}

void LightingOrderDialog::FormShow() {
  const IniFile ini(SettingsFile());
  main_ = ReadLightingOrder(ini, 1, std::max(ConfigPara.zhu, 0));
  deputy_ = ReadLightingOrder(ini, 2, std::max(ConfigPara.fu, 0));
  const std::string& layout = ConfigPara.gongwei;
  station_->clear();
  if (layout == "双" && ConfigPara.zhu != 0 && ConfigPara.fu != 0) {
    station_->addItems({MainName(), DeputyName()});
    station_->setCurrentIndex(0);
    FillGrid(1);
  } else if (layout == "单" && ConfigPara.zhu == 0 && ConfigPara.fu != 0) {
    station_->addItem(DeputyName());
    station_->setCurrentIndex(0);
    FillGrid(2);
  } else if (layout == "单" && ConfigPara.zhu != 0) {
    station_->addItem(MainName());
    station_->setCurrentIndex(0);
    FillGrid(1);
  } else {
    // No station with positions: an empty grid, and nothing can be saved.
    grid_->clear();
    grid_->setRowCount(0);
  }
}

void LightingOrderDialog::RzComboBox1Change() { FillGrid(ShownStation()); }

void LightingOrderDialog::RzButton3Click() {
  SwitchOff();
  if (station_->count() == 0 || grid_->rowCount() == 0) return;
  const int station = ShownStation();
  std::vector<std::string> plus, minus;
  for (int i = 0; i < grid_->rowCount(); ++i) {
    const QTableWidgetItem* p = grid_->item(i, 1);
    const QTableWidgetItem* m = grid_->item(i, 2);
    plus.push_back(p ? p->text().toStdString() : std::string());
    minus.push_back(m ? m->text().toStdString() : std::string());
  }
  int row = 0, column = 0;
  switch (SaveLightingOrderCells(SettingsFile(), station, plus, minus, &row, &column)) {
    case LightingSave::Saved: {
      TLightingOrder& o = station == 1 ? main_ : deputy_;
      for (std::size_t i = 0; i < o.plus.size() && i < plus.size(); ++i) {
        o.plus[i] = *ParseChannel(plus[i]);
        o.minus[i] = *ParseChannel(minus[i]);
      }
      Warn(station_->currentText() + LangText(&TLanguageSet::TextStationSetSucceed));
      return;
    }
    case LightingSave::BadCell:
      grid_->setCurrentCell(row - 1, column);
      Warn(English() ? QStringLiteral("Position %1: the %2 channel is not a whole number; nothing was saved.")
                           .arg(row)
                           .arg(column == 1 ? QStringLiteral("+") : QStringLiteral("-"))
                     : QStringLiteral("第%1位的%2通道不是整数，未保存！")
                           .arg(row)
                           .arg(column == 1 ? QStringLiteral("+") : QStringLiteral("-")));
      return;
    case LightingSave::WriteFailed:
      Warn(English() ? QStringLiteral("The settings file KQB7100.ini could not be written; nothing was saved.")
                     : QStringLiteral("设置文件KQB7100.ini无法写入，未保存！"));
      return;
    case LightingSave::NoPositions: return;
  }
}

void LightingOrderDialog::RzButton4Click() {
  SwitchOff();
  reject();
}

void LightingOrderDialog::RzButton1Click() {
  const QString file = prompts_.askFile(false);
  if (file.isEmpty()) return;
  const LightingImport r = ImportLightingOrder(std::filesystem::path(file.toStdString()), SettingsFile(),
                                               std::max(ConfigPara.zhu, 0), std::max(ConfigPara.fu, 0), main_, deputy_);
  if (station_->count() > 0) RefreshChannels(ShownStation());
  if (r == LightingImport::NoOrder) {
    Warn(English() ? QStringLiteral("%1 holds no lighting order ([主] or [副] with D<n>, D_<n>); nothing was imported.")
                         .arg(file)
                   : QStringLiteral("%1 中没有点亮排序（[主]或[副]的D<n>、D_<n>），未导入！").arg(file));
  } else if (r == LightingImport::WriteFailed) {
    Warn(English() ? QStringLiteral("The settings file KQB7100.ini could not be written; nothing was imported.")
                   : QStringLiteral("设置文件KQB7100.ini无法写入，未导入！"));
  }
}

void LightingOrderDialog::RzButton2Click() {
  const QString file = prompts_.askFile(true);
  if (file.isEmpty()) return;
  if (ExportSettingsFile(SettingsFile(), std::filesystem::path(file.toStdString()))) {
    Warn(LangText(&TLanguageSet::TextSaveSuccessfully) + QStringLiteral("\r\n") + file);
  } else {
    Warn((English() ? QStringLiteral("The export failed: ") : QStringLiteral("导出失败：")) + file);
  }
}

void LightingOrderDialog::RzButton5Click() {
  const std::optional<int> plus = ParseChannel(plus_->text().toStdString());
  const std::optional<int> minus = ParseChannel(minus_->text().toStdString());
  if (!plus || !minus) return Warn(LangText(&TLanguageSet::TextValueIncorrect));
  if (!boards_) return;
  boards_->SwitchRelayPowered(ConfigPara, *plus, *minus);
  boards_->SwitchRelayPowered(ConfigPara, 0, 0);
}

}  // namespace kqb::ui
