#include "app/ui/sorting/sorting_editor.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "app/binning/bin_model.h"
#include "app/binning/sort_params_io.h"
#include "app/engine/config.h"
#include "app/engine/measurement_job.h"
#include "app/ui/sorting/exchange_format_dialog.h"
#include "app/ui/sorting/grid_table.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::ui {

namespace {

constexpr int kGridRows = 5000;  // rows of the range and XY grids, the title row included

GridTable* MakeGrid(QWidget* parent, int rows, int cols) { return new GridTable(rows, cols, parent); }

std::string Std(const QString& s) { return s.toStdString(); }

const char* const kXYTitles[12] = {"X0", "Y0", "X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4", "X5", "Y5"};

}  // namespace

SortingEditor::SortingEditor(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmcsedit"));
  setWindowTitle(QStringLiteral("分选参数编辑"));
  resize(983, 568);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ownLang_.LoadChineseTexts();

  PageControl1 = new QTabWidget(this);
  // Page 0: the rule grid and the reject row.
  auto* page0 = new QWidget;
  SGrid1 = MakeGrid(page0, 3, kRuleTableColumns);
  tsgrid = MakeGrid(page0, 1, 19);
  tsgrid->setFixedHeight(26);
  addRuleRow = new QPushButton(QStringLiteral("增加行"), page0);
  deleteRuleRow = new QPushButton(QStringLiteral("删除行"), page0);
  connect(addRuleRow, &QPushButton::clicked, this, &SortingEditor::AddRuleRowClick);
  connect(deleteRuleRow, &QPushButton::clicked, this, &SortingEditor::DeleteRuleRowClick);
  auto* v0 = new QVBoxLayout(page0);
  v0->addWidget(SGrid1);
  auto* rowButtons = new QHBoxLayout;
  rowButtons->addWidget(addRuleRow);
  rowButtons->addWidget(deleteRuleRow);
  rowButtons->addStretch();
  v0->addLayout(rowButtons);
  v0->addWidget(tsgrid);
  PageControl1->addTab(page0, QStringLiteral("分BIN设置"));

  GridTable** grids[7] = {&zygrid, &gtlgrid, &spgrid, &zbgrid, &fbgrid, &swgrid, &xsgrid};
  const char* captions[7] = {"VF", "Φv", "CIE-XY", "λd", "λp", "CCT", "Ra"};
  for (int i = 0; i < 7; ++i) {
    auto* page = new QWidget;
    *grids[i] = MakeGrid(page, kGridRows, i == 2 ? 14 : 4);
    saveButtons[i] = new QPushButton(QStringLiteral("保存并刷新参数"), page);
    connect(saveButtons[i], &QPushButton::clicked, this, &SortingEditor::btncloseClick);
    auto* v = new QVBoxLayout(page);
    auto* h = new QHBoxLayout;
    h->addWidget(*grids[i], 1);
    if (i == 0) {
      vfGroup_ = new QGroupBox(QStringLiteral("电压特殊设置"), page);
      auto* gl = new QGridLayout(vfGroup_);
      const char* labels[3] = {"正常最小电压", "正常最大电压", "非正常电压等外BIN"};
      QLineEdit** edits[3] = {&edtVfmin, &edtVfmax, &edtVfbin};
      for (int k = 0; k < 3; ++k) {
        vfLabels_[k] = new QLabel(QString::fromUtf8(labels[k]), vfGroup_);
        *edits[k] = new QLineEdit(vfGroup_);
        gl->addWidget(vfLabels_[k], k, 0);
        gl->addWidget(*edits[k], k, 1);
      }
      h->addWidget(vfGroup_);
    }
    v->addLayout(h);
    v->addWidget(saveButtons[i], 0, Qt::AlignRight);
    PageControl1->addTab(page, QString::fromUtf8(captions[i]));
  }

  bitbtn6 = new QPushButton(QStringLiteral("保存设置"), this);
  BitBtn2 = new QPushButton(QStringLiteral("参数导出"), this);
  BitBtn3 = new QPushButton(QStringLiteral("参数导入"), this);
  RadioButton1 = new QRadioButton(QStringLiteral("手动排列组合(Excel)"), this);
  RadioButton2 = new QRadioButton(QStringLiteral("自动排列组合"), this);
  RadioButton2->setChecked(true);
  // Rule rows are added and removed by hand in the manual mode only (the automatic list is generated).
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool manual) {
    addRuleRow->setEnabled(manual);
    deleteRuleRow->setEnabled(manual);
  });
  addRuleRow->setEnabled(false);
  deleteRuleRow->setEnabled(false);
  connect(bitbtn6, &QPushButton::clicked, this, &SortingEditor::bitbtn6Click);
  connect(BitBtn2, &QPushButton::clicked, this, &SortingEditor::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &SortingEditor::BitBtn3Click);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(RadioButton1);
  bottom->addWidget(RadioButton2);
  bottom->addStretch();
  bottom->addWidget(bitbtn6);
  bottom->addWidget(BitBtn2);
  bottom->addWidget(BitBtn3);
  auto* v = new QVBoxLayout(this);
  v->addWidget(PageControl1, 1);
  v->addLayout(bottom);

  // Only the value cells of the reject row take edits.
  connect(tsgrid, &GridTable::currentCellChanged, this, [this](int, int col) {
    tsgrid->setEditTriggers(col >= 2 && col % 2 == 0 ? QAbstractItemView::AllEditTriggers
                                                     : QAbstractItemView::NoEditTriggers);
  });

  prompts_.confirm = [this](const QString& caption, const QString& text) {
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  prompts_.info = [this](const QString& caption, const QString& text) {
    QMessageBox::information(this, caption, text);
  };
  prompts_.warn = [this](const QString& caption, const QString& text) { QMessageBox::warning(this, caption, text); };
  prompts_.saveFile = [this](const QString& title, const QString& filter, const QString& suffix) {
    QFileDialog d(this, title, QString(), filter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(suffix);
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
  };
  prompts_.openFile = [this](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(this, title, QString(), filter);
  };
}

void SortingEditor::Attach(const Wiring& w) { w_ = w; }

void SortingEditor::SetPrompts(Prompts p) {
  if (p.confirm) prompts_.confirm = std::move(p.confirm);
  if (p.info) prompts_.info = std::move(p.info);
  if (p.warn) prompts_.warn = std::move(p.warn);
  if (p.saveFile) prompts_.saveFile = std::move(p.saveFile);
  if (p.openFile) prompts_.openFile = std::move(p.openFile);
  if (p.chooseFormat) prompts_.chooseFormat = std::move(p.chooseFormat);
}

TConfigPara& SortingEditor::Cfg() const { return w_.cfg ? *w_.cfg : ConfigPara; }
std::filesystem::path SortingEditor::IniPath() const { return AppPath() / "KQB7100.ini"; }
bool SortingEditor::English() const { return Cfg().Language == "English"; }
bool SortingEditor::GridsEnglish() const { return Cfg().Language != "Chinese"; }

const TLanguageSet& SortingEditor::L() const {
  if (w_.lang) return *w_.lang;
  auto& own = const_cast<TLanguageSet&>(ownLang_);
  if (English()) {
    if (!HoldsEnglishTexts(own)) own.LoadEnglishTexts();
  } else if (own.TextTip != "提示") {
    own.LoadChineseTexts();
  }
  return own;
}

QString SortingEditor::Tip() const { return Q(L().TextTip); }

QString SortingEditor::Cell(const GridTable* g, int row, int col) { return g->Model().Text(row, col); }

void SortingEditor::GrowNumberedRows(GridTable* g, int rows) {
  if (rows <= g->rowCount()) return;
  const int old = g->rowCount();
  g->setRowCount(rows);
  for (int r = old; r < rows; ++r) SetCell(g, r, 0, QString::number(r), false);
}

void SortingEditor::SetCell(GridTable* g, int row, int col, const QString& text, bool editable) {
  g->Model().SetText(row, col, text, editable);
}

GridRows SortingEditor::GridContents(const GridTable* g) {
  GridRows rows(static_cast<size_t>(g->rowCount()), std::vector<std::string>(static_cast<size_t>(g->columnCount())));
  for (int r = 0; r < g->rowCount(); ++r)
    for (int c = 0; c < g->columnCount(); ++c) rows[r][c] = Std(g->Model().Text(r, c));
  return rows;
}

void SortingEditor::AddRuleRowClick() {
  const int r = SGrid1->rowCount();
  SGrid1->setRowCount(r + 1);
  SetCell(SGrid1, r, 0, QString::number(r - 1), false);
  SGrid1->setCurrentCell(r, 1);
}

void SortingEditor::DeleteRuleRowClick() {
  const int r = SGrid1->currentRow();
  // The two title rows stay, and one rule row.
  if (r < 2 || r >= SGrid1->rowCount() || SGrid1->rowCount() <= 3) return;
  SGrid1->Model().RemoveRow(r);
  GridTable::Batch batch(SGrid1);
  for (int k = r; k < SGrid1->rowCount(); ++k) SetCell(SGrid1, k, 0, QString::number(k - 1), false);
}

GridTable* SortingEditor::PageGrid(int page) const {
  GridTable* const grids[8] = {SGrid1, zygrid, gtlgrid, spgrid, zbgrid, fbgrid, swgrid, xsgrid};
  return page >= 0 && page < 8 ? grids[page] : SGrid1;
}

void SortingEditor::ApplyLanguage(const TLanguageSet& lang) {
  setWindowTitle(Q(lang.TextSortingSet));
  PageControl1->setTabText(0, Q(lang.TextBinningSet));
  for (QPushButton* b : saveButtons) b->setText(Q(lang.TextSaveRefresh));
  // The rule grid's row buttons have no text in the language table: the editor's own English ones.
  const bool english = HoldsEnglishTexts(lang);
  addRuleRow->setText(english ? QStringLiteral("add row") : QStringLiteral("增加行"));
  deleteRuleRow->setText(english ? QStringLiteral("delete row") : QStringLiteral("删除行"));
  bitbtn6->setText(Q(lang.TextSaveBinSettings));
  BitBtn2->setText(Q(lang.TextExportParams));
  BitBtn3->setText(Q(lang.TextImportParams));
  RadioButton1->setText(Q(lang.TextManualPermutationExcel));
  RadioButton2->setText(Q(lang.TextAutomaticPermutation));
  vfGroup_->setTitle(Q(lang.TextVoltageSpecialSet));
  vfLabels_[0]->setText(Q(lang.TextNormalMinimumVoltage));
  vfLabels_[1]->setText(Q(lang.TextNormalMaximumVoltage));
  vfLabels_[2]->setText(Q(lang.TextAbnormalVoltageSubstandardBin));
}

int SortingEditor::Execute(bool clearsBusyOnClose) {
  clearsBusy_ = clearsBusyOnClose;
  return exec();
}

void SortingEditor::showEvent(QShowEvent* e) {
  if (!e->spontaneous()) FormShow();
  QDialog::showEvent(e);
}

void SortingEditor::done(int r) {
  if (clearsBusy_) TestBusy.store(0);
  clearsBusy_ = true;
  QDialog::done(r);
}

void SortingEditor::FormShow() {
  ApplyLanguage(L());
  const bool en = GridsEnglish();
  PageControl1->setTabText(2, en ? QStringLiteral("Flux") : QStringLiteral("Φv"));
  PageControl1->setTabText(4, en ? QStringLiteral("Wd") : QStringLiteral("λd"));
  PageControl1->setTabText(5, en ? QStringLiteral("Wp") : QStringLiteral("λp"));
  TConfigPara& c = Cfg();
  edtVfmin->setText(Q(FormatShortest(c.Vfmin)));
  edtVfmax->setText(Q(FormatShortest(c.vfmax)));
  edtVfbin->setText(QString::number(c.vfbin));
  PageControl1->setCurrentIndex(0);
  if (c.zuhe == 2) {
    RadioButton2->setChecked(true);
    InitCsEditGrids();
    FillCsEditGrids();
    return;
  }
  InitCsEditGrids();
  // The range and XY pages show the bins in force in this mode too: saved from empty grids, they would erase
  // every sorting section.
  FillRangeGrids();
  RadioButton1->setChecked(true);
  // The rule grid shows the rules in force ("sdfenxuan.csv"), else the last rule file imported.
  std::filesystem::path rules = AppPath() / kRuleTableFileName;
  std::optional<GridRows> rows = ReadGridCsv(rules);
  if (!rows && !c.spath.empty()) rows = ReadGridCsv(std::filesystem::path(c.spath));
  if (rows) {
    SGrid1->clearContents();
    LoadIntoGrid(SGrid1, *rows);
  }
  PutRejectBins();
}

void SortingEditor::InitRangeGrid(GridTable* g, bool xy) {
  GridTable::Batch batch(g);
  g->clearContents();
  SetCell(g, 0, 0, QString(), false);
  SetCell(g, 0, 1, QStringLiteral("NAME"), false);
  if (xy) {
    for (int k = 0; k < 12; ++k) SetCell(g, 0, 2 + k, QString::fromLatin1(kXYTitles[k]), false);
  } else {
    SetCell(g, 0, 2, QStringLiteral("MIN"), false);
    SetCell(g, 0, 3, QStringLiteral("MAX"), false);
  }
  g->setColumnWidth(0, 30);
  for (int r = 1; r < g->rowCount(); ++r) SetCell(g, r, 0, QString::number(r), false);
}

void SortingEditor::InitCsEditGrids() {
  const bool en = GridsEnglish();
  GridTable::Batch rules(SGrid1), reject(tsgrid);
  SGrid1->setColumnCount(kRuleTableColumns);
  if (SGrid1->rowCount() < 3) SGrid1->setRowCount(3);
  SGrid1->clearContents();
  const GridRows titles = RuleTableTitleRows(en);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < kRuleTableColumns; ++c) SetCell(SGrid1, r, c, Q(titles[r][c]), r != 0 && c != 0);
  static const int widths[kRuleTableColumns] = {30, 40, 30, 60, 40, 40, 60, 60, 45, 45, 45, 45, 45, 45,
                                                45, 45, 45, 45, 45, 45, 60, 60, 60, 60, 40, 40, 40, 40};
  // A column is at least as wide as its titles, so no caption is cut ("BIN NO.", "Flux(lm)").
  const QFontMetrics fm = SGrid1->fontMetrics();
  for (int c = 0; c < kRuleTableColumns; ++c) {
    int w = widths[c];
    for (int r = 0; r < 2; ++r) w = std::max(w, fm.horizontalAdvance(Q(titles[r][c])) + 10);
    SGrid1->setColumnWidth(c, w);
  }
  // Rows 2 on: the ordinal and empty cells, generated, so a grid that listed a million bins empties at once.
  std::vector<std::uint8_t> editable(kRuleTableColumns, 1);
  editable[0] = 0;
  SGrid1->Model().GenerateRows(
      2, SGrid1->rowCount() - 2, [](std::size_t i, int c) { return c == 0 ? QString::number(i + 1) : QString(); },
      std::move(editable));

  for (GridTable* g : {zygrid, gtlgrid, zbgrid, fbgrid, swgrid, xsgrid}) InitRangeGrid(g, false);
  InitRangeGrid(spgrid, true);

  tsgrid->setRowCount(1);
  tsgrid->setColumnCount(19);
  tsgrid->clearContents();
  const char* zh[9] = {"Vf：", "Φv：", "X,Y：", "λd：", "λp：", "Tc：", "Ir：", "Other：", "Ra："};
  const char* enl[9] = {"Vf：", "Flux：", "X,Y：", "Wd：", "Wp：", "Tc：", "Ir：", "Other：", "Ra："};
  SetCell(tsgrid, 0, 0, en ? QStringLiteral("Substandard Set") : QStringLiteral("等外BIN设置"), false);
  tsgrid->setColumnWidth(0, 115);
  for (int k = 0; k < 9; ++k) {
    const QString caption = QString::fromUtf8(en ? enl[k] : zh[k]);
    SetCell(tsgrid, 0, 1 + 2 * k, caption, false);
    tsgrid->setColumnWidth(1 + 2 * k, std::max(40, tsgrid->fontMetrics().horizontalAdvance(caption) + 10));
    tsgrid->setColumnWidth(2 + 2 * k, 30);
  }
}

void SortingEditor::PutRejectBins() {
  if (!w_.bins) return;
  for (int k = 0; k < kRejectKinds; ++k) SetCell(tsgrid, 0, 2 + 2 * k, QString::number(w_.bins->RejectBins()[k]));
}

void SortingEditor::ReloadRejectBins(BinModel& bins, const std::filesystem::path& ini) {
  if (rejectLoad_ != 0 && bins.RejectLoadCount() == rejectLoad_ && rejectWatch_.Unchanged(ini)) return;
  FileWatch next;
  next.Hold(ResolveNoCase(ini));  // before the parse: a change during it is seen next time
  bins.LoadRejectBins(ini);
  rejectWatch_ = std::move(next);
  rejectLoad_ = bins.RejectLoadCount();
}

void SortingEditor::FillCsEditGrids() {
  if (!w_.bins) return;
  BinModel& bins = *w_.bins;
  const auto ini = IniPath();
  ReloadRejectBins(bins, ini);
  const size_t total = bins.Combined().Count();
  // The views hear of the cells once, when the batches end; the messages wait until then.
  QStringList warnings;
  {
    GridTable::Batch b0(SGrid1), b1(zygrid), b2(gtlgrid), b3(spgrid), b4(zbgrid), b5(fbgrid), b6(swgrid), b7(xsgrid),
        b8(tsgrid);
    // [SysPara] as the listed rows give it: every code with its free number. Left alone when it already says that,
    // so reopening a station of a million bins writes nothing.
    const std::vector<std::string>& keys = bins.SysParaKeys();
    const std::vector<std::string>& numbers = bins.SysParaList();
    bool same = keys.size() == total && numbers.size() == total;
    for (size_t i = 0; same && i < total; ++i) same = keys[i] == bins.Combined().Code(i);
    if (!same) {
      std::vector<std::pair<std::string, std::string>> sysPara;
      sysPara.reserve(total);
      for (size_t i = 0; i < total; ++i) sysPara.emplace_back(bins.Combined().Code(i), CombinedFreeNumber(numbers, i));
      if (!WriteSysPara(ini, sysPara))
        warnings << (English() ? QStringLiteral("Error: the settings file could not be written")
                               : QStringLiteral("Error：设置文件无法写入"));
      ReloadRejectBins(bins, ini);
    }
    // The rows are built when shown or read: one combined bin at a time, the last one kept for its other cells.
    struct RowCache {
      std::size_t index = static_cast<std::size_t>(-1);
      std::vector<std::string> cells;
    };
    auto cache = std::make_shared<RowCache>();
    const BinModel* model = &bins;
    std::vector<std::uint8_t> editable(kRuleTableColumns, 1);
    editable[0] = 0;
    SGrid1->Model().GenerateRows(
        2, static_cast<int>(total),
        [cache, model](std::size_t i, int c) -> QString {
          if (i >= model->Combined().Count() || c < 0 || c >= kRuleTableColumns) return QString();
          if (cache->index != i) {
            cache->cells = CombinedRuleRow(*model, model->SysParaList(), i);
            cache->index = i;
          }
          return Q(cache->cells[static_cast<std::size_t>(c)]);
        },
        std::move(editable));

    FillRangeGrids();
    PutRejectBins();
  }
  for (const QString& w : warnings) prompts_.warn(Tip(), w);
}

void SortingEditor::FillRangeGrids() {
  if (!w_.bins) return;
  const BinModel& bins = *w_.bins;
  GridTable::Batch b1(zygrid), b2(gtlgrid), b3(spgrid), b4(zbgrid), b5(fbgrid), b6(swgrid), b7(xsgrid);
  struct {
    GridTable* grid;
    BinItem item;
  } ranges[] = {{zygrid, BinItem::Vf},   {gtlgrid, BinItem::Flux}, {zbgrid, BinItem::Dominant},
                {fbgrid, BinItem::Peak}, {swgrid, BinItem::Tc},    {xsgrid, BinItem::Ra}};
  for (auto& [grid, item] : ranges) {
    const auto list = RangeGridRowsOf(bins, item);
    GrowNumberedRows(grid, static_cast<int>(list.size()) + 1);
    for (size_t k = 0; k < list.size(); ++k) {
      const int r = static_cast<int>(k) + 1;
      SetCell(grid, r, 1, Q(list[k].name));
      SetCell(grid, r, 2, Q(list[k].min));
      SetCell(grid, r, 3, Q(list[k].max));
    }
  }
  const auto xy = XYGridRowsOf(bins);
  GrowNumberedRows(spgrid, static_cast<int>(xy.size()) + 1);
  for (size_t k = 0; k < xy.size(); ++k) {
    const int r = static_cast<int>(k) + 1;
    SetCell(spgrid, r, 1, Q(xy[k].name));
    for (int j = 0; j < 12; ++j) SetCell(spgrid, r, 2 + j, Q(xy[k].xy[j]));
  }
}

void SortingEditor::ShowLoadIssues(QString& message) const {
  if (!w_.bins) return;
  for (const BinLoadIssue& issue : w_.bins->LastLoadReport())
    message += QStringLiteral("\r\n") + Q(English() ? issue.english : issue.text);
}

void SortingEditor::btncloseClick() {
  if (!prompts_.confirm(Tip(), Q(L().TextConfirmChangeSorting))) return;
  SortGridsEdit edit;
  edit.vfmin = Std(edtVfmin->text());
  edit.vfmax = Std(edtVfmax->text());
  edit.vfbin = Std(edtVfbin->text());
  struct {
    GridTable* grid;
    BinItem item;
  } ranges[] = {{zygrid, BinItem::Vf},   {gtlgrid, BinItem::Flux}, {zbgrid, BinItem::Dominant},
                {fbgrid, BinItem::Peak}, {swgrid, BinItem::Tc},    {xsgrid, BinItem::Ra}};
  for (auto& [grid, item] : ranges) {
    auto& rows = edit.range[static_cast<size_t>(item)];
    for (int r = 1; r < grid->rowCount(); ++r)
      rows.push_back({Std(Cell(grid, r, 1)), Std(Cell(grid, r, 2)), Std(Cell(grid, r, 3))});
  }
  for (int r = 1; r < spgrid->rowCount(); ++r) {
    XYGridRow row;
    row.name = Std(Cell(spgrid, r, 1));
    for (int k = 0; k < 12; ++k) row.xy[k] = Std(Cell(spgrid, r, 2 + k));
    edit.xy.push_back(std::move(row));
  }

  const auto ini = IniPath();
  SortGridsSaved saved;
  const SortIoStatus st = SaveSortGrids(ini, edit, FenxuanTimeText(std::chrono::system_clock::now()), &saved);
  if (!st.ok) {
    prompts_.warn(Tip(), QStringLiteral("Error") + Q(st.Text(English())));
    return;
  }
  TConfigPara& c = Cfg();
  c.Vfmin = saved.vfmin;
  c.vfmax = saved.vfmax;
  c.vfbin = saved.vfbin;
  if (w_.bins) w_.bins->LoadBinsFromIni(ini, ReadBinOptions(IniFile(ini)));
  InitCsEditGrids();
  FillCsEditGrids();
  PageControl1->setCurrentIndex(0);
  QString message = Q(L().TextUpdateParamsSuccess);
  ShowLoadIssues(message);
  prompts_.info(Tip(), message);
}

void SortingEditor::bitbtn6Click() {
  if (!prompts_.confirm(Tip(), Q(L().TextConfirmChangeParams))) return;
  const int zuhe = RadioButton1->isChecked() ? 1 : 2;
  std::array<std::string, kRejectKinds> reject;
  for (int k = 0; k < kRejectKinds; ++k) reject[k] = Std(Cell(tsgrid, 0, 2 + 2 * k));
  RuleSaveResult res;
  const auto ini = IniPath();
  const SortIoStatus st = SaveRuleTable(ini, AppPath() / kRuleTableFileName, GridContents(SGrid1), reject, zuhe, &res);
  if (!st.ok) {
    prompts_.warn(Tip(), QStringLiteral("Error：") + Q(st.Text(English())));
    return;
  }
  TConfigPara& c = Cfg();
  c.zuhe = zuhe;
  // The switches do not touch BinParamEnabled: those flags say which quantities the loaded bins have, and a
  // quantity switched on here without bins would reject every LED in the combined mode.
  bool* bj[7] = {&c.bj1, &c.bj2, &c.bj3, &c.bj4, &c.bj5, &c.bj6, &c.bj7};
  for (int k = 0; k < 7; ++k) *bj[k] = res.bj[k];
  if (w_.bins) w_.bins->LoadRejectBins(ini);
  prompts_.info(Tip(), Q(L().TextParamsSaved));
}

namespace {
struct PageTitles {
  const char* zh;
  const char* en;
};
constexpr PageTitles kExportTitles[8] = {
    {"另存分BIN轨道设置参数", "Save Binning parameters as"},
    {"另存正向电压分选参数", "Save VF binning parameters as"},
    {"另存光通量分选参数", "Save luminous flux binning parameters as"},
    {"另存色品坐标分选参数", "Save chromaticity coordinates binning parameters as"},
    {"另存主波长分选参数", "Save dominant wavelength binning parameters as"},
    {"另存峰波长分选参数", "Save peak wavelength binning parameters as"},
    {"另存色温分选参数", "Save CCT binning parameters as"},
    {"另存显色指数分选参数", "Save Ra binning parameters as"},
};
constexpr PageTitles kImportTitles[8] = {
    {"导入分BIN轨道设置参数", "input Binning parameters"},
    {"导入正向电压分选参数", "input VF binning parameters"},
    {"导入光通量分选参数", "input luminous flux binning parameters"},
    {"导入色品坐标分选参数", "input chromaticity coordinates binning parameters"},
    {"导入主波长分选参数", "input dominant wavelength binning parameters"},
    {"导入峰波长分选参数", "input peak wavelength binning parameters"},
    {"导入色温分选参数", "input CCT binning parameters"},
    {"导入显色指数分选参数", "input Ra binning parameters"},
};
}  // namespace

void SortingEditor::BitBtn2Click() {
  const int format = prompts_.chooseFormat ? prompts_.chooseFormat() : (w_.form5 ? w_.form5->Execute() : 1);
  if (format != 2) {
    const QString chosen = prompts_.saveFile(QString(), QStringLiteral("zst(*.zst)"), QStringLiteral("zst"));
    if (chosen.isEmpty()) return;
    const std::filesystem::path raw(Std(chosen));
    if (const SortIoStatus bad = CheckExportName(raw); !bad.ok) {
      prompts_.warn(Tip(), QStringLiteral("Error: ") + Q(bad.Text(English())));
      return;
    }
    const std::filesystem::path target = WithDefaultExtension(raw, "zst");
    const SortIoStatus st = ExportZst(IniPath(), target);
    if (!st.ok) {
      prompts_.warn(Tip(), QStringLiteral("Error: ") + Q(st.Text(English())));
      return;
    }
    prompts_.info(Tip(), Q(L().TextSortParamsSaved) + QStringLiteral("\r\n") + Q(target.string()));
    return;
  }
  const int page = PageControl1->currentIndex();
  const PageTitles& t = kExportTitles[page >= 0 && page < 8 ? page : 0];
  const QString chosen = prompts_.saveFile(QString::fromUtf8(English() ? t.en : t.zh), QStringLiteral("csv(*.csv)"),
                                           QStringLiteral("csv"));
  if (chosen.isEmpty()) return;
  const std::filesystem::path raw(Std(chosen));
  if (const SortIoStatus bad = CheckExportName(raw); !bad.ok) {
    prompts_.warn(Tip(), QStringLiteral("Error: ") + Q(bad.Text(English())));
    return;
  }
  const std::filesystem::path target = WithDefaultExtension(raw, "csv");
  const SortIoStatus st = ExportGridCsv(target, GridContents(PageGrid(page)));
  if (!st.ok) {
    prompts_.warn(Tip(), QStringLiteral("Error: ") + Q(st.Text(English())));
    return;
  }
  prompts_.info(Tip(), Q(L().TextParamsExported));
}

void SortingEditor::LoadIntoGrid(GridTable* g, const GridRows& rows) {
  GridTable::Batch batch(g);
  if (static_cast<int>(rows.size()) > g->rowCount()) g->setRowCount(static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size() && static_cast<int>(c) < g->columnCount(); ++c)
      SetCell(g, static_cast<int>(r), static_cast<int>(c), Q(rows[r][c]));
}

void SortingEditor::BitBtn3Click() {
  const int format = prompts_.chooseFormat ? prompts_.chooseFormat() : (w_.form5 ? w_.form5->Execute() : 1);
  if (format != 2) {
    const QString chosen = prompts_.openFile(QString(), QStringLiteral("zst(*.zst)"));
    if (chosen.isEmpty()) return;
    const std::filesystem::path source(Std(chosen));
    if (const SortIoStatus st = CheckZstImport(source); !st.ok) {
      prompts_.warn(Tip(), QStringLiteral("Error：") + Q(st.Text(English())));
      return;
    }
    // Into memory only: the settings file gets these bins with the next save.
    if (w_.bins) w_.bins->LoadBinsFromIni(source, ReadBinOptions(IniFile(IniPath())));
    InitCsEditGrids();
    FillCsEditGrids();
    PageControl1->setCurrentIndex(0);
    QString issues;
    ShowLoadIssues(issues);
    if (!issues.isEmpty()) prompts_.warn(Tip(), issues.mid(2));
    return;
  }
  const int page = PageControl1->currentIndex();
  const PageTitles& t = kImportTitles[page >= 0 && page < 8 ? page : 0];
  const QString chosen = prompts_.openFile(QString::fromUtf8(English() ? t.en : t.zh), QStringLiteral("csv(*.csv)"));
  if (chosen.isEmpty()) return;
  const std::optional<GridRows> rows = ReadGridCsv(std::filesystem::path(Std(chosen)));
  if (const SortIoStatus st = CheckGridCsvImport(std::filesystem::path(Std(chosen)), rows); !st.ok) {
    prompts_.warn(Tip(), QStringLiteral("Error：") + Q(st.Text(English())));
    return;
  }
  GridTable* grid = PageGrid(page);
  if (page == 0) {
    // Only a rule file is remembered as the file the rule grid shows.
    TConfigPara& c = Cfg();
    c.spath = Std(chosen);
    if (!WriteConfigKeys(c, {{"Dian", "spath"}}))
      prompts_.warn(Tip(), English() ? QStringLiteral("Error: the settings file could not be written")
                                     : QStringLiteral("Error：设置文件无法写入"));
  }
  grid->clearContents();
  LoadIntoGrid(grid, *rows);
  prompts_.info(Tip(), Q(L().TextParamsImported));
}

}  // namespace kqb::ui
