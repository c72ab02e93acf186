#include "app/ui/frm_rangebins.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/binning/bin_model.h"
#include "app/binning/range_bins.h"
#include "app/binning/sort_params_io.h"
#include "app/engine/config.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb::ui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Std(const QString& s) { return s.toStdString(); }
}  // namespace

TRangeBinGroup::TRangeBinGroup(QWidget* parent) : QGroupBox(QStringLiteral("自动分级"), parent) {
  setObjectName(QStringLiteral("GroupBoxRangeBins"));
  ComboBox1 = new QComboBox(this);
  for (const GeneratorEntry& e : GeneratorEntries()) ComboBox1->addItem(QString::fromUtf8(e.label));
  ComboBox2 = new QComboBox(this);
  ComboBox2->addItem(QStringLiteral("等差"));
  edit9 = new QLineEdit(this);
  edit10 = new QLineEdit(this);
  edit11 = new QLineEdit(this);
  BitBtn7 = new QPushButton(QStringLiteral("计算并刷新参数"), this);
  auto* g = new QGridLayout(this);
  QWidget* fields[5] = {ComboBox1, ComboBox2, edit9, edit10, edit11};
  const char* texts[5] = {"项目：", "方式：", "最小：", "公差：", "级数："};
  for (int i = 0; i < 5; ++i) {
    labels_[i] = new QLabel(QString::fromUtf8(texts[i]), this);
    g->addWidget(labels_[i], i, 0);
    g->addWidget(fields[i], i, 1);
  }
  g->addWidget(BitBtn7, 5, 0, 1, 2);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int) { ComboBox1Change(); });
  connect(BitBtn7, &QPushButton::clicked, this, &TRangeBinGroup::BitBtn7Click);

  prompts_.confirm = [this](const QString& caption, const QString& text) {
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  prompts_.info = [this](const QString& caption, const QString& text) { QMessageBox::warning(this, caption, text); };
  prompts_.warn = [this](const QString& caption, const QString& text) { QMessageBox::warning(this, caption, text); };
  ComboBox1Change();
}

void TRangeBinGroup::Attach(BinModel* bins, TConfigPara* cfg, const TLanguageSet* lang) {
  bins_ = bins;
  cfg_ = cfg;
  lang_ = lang;
}

void TRangeBinGroup::SetPrompts(Prompts p) {
  if (p.confirm) prompts_.confirm = std::move(p.confirm);
  if (p.info) prompts_.info = std::move(p.info);
  if (p.warn) prompts_.warn = std::move(p.warn);
}

TConfigPara& TRangeBinGroup::Cfg() const { return cfg_ ? *cfg_ : ConfigPara; }
bool TRangeBinGroup::English() const { return Cfg().Language == "English"; }
std::filesystem::path TRangeBinGroup::IniPath() const { return AppPath() / "KQB7100.ini"; }

const TLanguageSet& TRangeBinGroup::L() const {
  if (lang_) return *lang_;
  if (English() ? ownLang_.TextTip != "tip" : ownLang_.TextTip != "提示") {
    if (English())
      ownLang_.LoadEnglishTexts();
    else
      ownLang_.LoadChineseTexts();
  }
  return ownLang_;
}

QString TRangeBinGroup::QtMask(const char* mask) {
  QString m = QString::fromLatin1(mask);
  m.replace(QLatin1Char('0'), QLatin1Char('9'));
  return m;
}

void TRangeBinGroup::ShowGroup() {
  const bool en = English();
  setTitle(en ? QStringLiteral("auto-classification") : QStringLiteral("自动分级"));
  const char* zh[5] = {"项目：", "方式：", "最小：", "公差：", "级数："};
  const char* enl[5] = {"Item：", "manner：", "Min：", "tolerance：", "series："};
  for (int i = 0; i < 5; ++i) labels_[i]->setText(QString::fromUtf8(en ? enl[i] : zh[i]));
  BitBtn7->setText(en ? QStringLiteral("calculate and save parameters") : QStringLiteral("计算并刷新参数"));
  ComboBox2->setItemText(0, en ? QStringLiteral("Equal difference") : QStringLiteral("等差"));
  ComboBox2->setCurrentIndex(0);
  if (ComboBox1->currentIndex() != 0)
    ComboBox1->setCurrentIndex(0);  // runs ComboBox1Change
  else
    ComboBox1Change();
}

void TRangeBinGroup::ComboBox1Change() {
  const int i = ComboBox1->currentIndex();
  if (i < 0 || i >= kGeneratorItems) return;
  const GeneratorEntry& e = GeneratorEntries()[static_cast<size_t>(i)];
  edit9->setInputMask(QtMask(e.mask));
  edit10->setInputMask(QtMask(e.mask));
  edit11->setInputMask(QtMask(e.countMask));
  edit9->setText(QString::fromLatin1(e.start));
  edit10->setText(QString::fromLatin1(e.step));
  edit11->setText(QString::fromLatin1(e.count));
}

void TRangeBinGroup::Reload() {
  if (!bins_) return;
  const auto ini = IniPath();
  bins_->LoadBinsFromIni(ini, ReadBinOptions(IniFile(ini)));
  bins_->LoadRejectBins(ini);
}

void TRangeBinGroup::BitBtn7Click() {
  const int i = ComboBox1->currentIndex();
  if (i < 0 || i >= kGeneratorItems) return;
  const GeneratorEntry& e = GeneratorEntries()[static_cast<size_t>(i)];
  const QString tip = Q(L().TextTip);
  const bool arithmetic = ComboBox2->currentIndex() == 0;
  const std::string now = FenxuanTimeText(std::chrono::system_clock::now());

  if (e.item != GeneratorItem::XY) {
    if (!prompts_.confirm(tip, Q(L().TextConfirmChangeParams))) return;
    if (arithmetic) {
      const SortIoStatus st =
          GenerateRangeBins(IniPath(), e.item, Std(edit9->text()), Std(edit10->text()), Std(edit11->text()), now);
      if (!st.ok) {
        prompts_.warn(tip, QStringLiteral("Error：") + Q(st.Text(English())));
        return;
      }
    }
    Reload();
    prompts_.info(tip, Q(L().TextUpdateXYParamsSuccess));
    return;
  }

  // X,Y: the cells of the grid, written by the grading dialog's XY writer or by our own.
  if (hooks_.redrawAndPreview) hooks_.redrawAndPreview();
  if (arithmetic) {
    SortIoStatus why;
    const auto spec = ParseXYGridSpec(Std(edit9->text()), Std(edit10->text()), Std(edit11->text()), &why);
    if (!spec) {
      prompts_.warn(tip, QStringLiteral("Error：") + Q(why.Text(English())));
      return;
    }
    if (hooks_.buildXYGridBins && hooks_.writeXY) {
      hooks_.buildXYGridBins(spec->nx, spec->ny, XYGridCorners(*spec));
      hooks_.writeXY();
    } else {
      const auto cells = XYGridCells(*spec);
      if (!cells.empty() && prompts_.confirm(tip, Q(L().TextConfirmUpdateXYParams))) {
        const SortIoStatus st = WriteXYCells(IniPath(), cells, ReadBinOptions(IniFile(IniPath())).tempdb, now);
        if (!st.ok) {
          prompts_.warn(tip, QStringLiteral("Error：") + Q(st.Text(English())));
          return;
        }
        prompts_.info(tip, Q(L().TextUpdateXYParamsSuccess));
      }
    }
  }
  Reload();
}

TfrmRangeBins::TfrmRangeBins(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmrangebins"));
  Group = new TRangeBinGroup(this);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Group);
}

int TfrmRangeBins::Execute() {
  Group->ShowGroup();
  setWindowTitle(Group->title());
  return exec();
}

}  // namespace kqb::ui
