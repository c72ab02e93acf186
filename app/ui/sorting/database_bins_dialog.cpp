#include "app/ui/sorting/database_bins_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/binning/bin_db.h"
#include "app/binning/bin_model.h"
#include "app/binning/db_params.h"
#include "app/engine/config.h"
#include "app/engine/log.h"
#include "platform/paths.h"

namespace kqb::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
const QString kTip = QStringLiteral("提示");
const QString kExcelFilter = QStringLiteral("Excel文件(*.xls)");
const char* const kPageCaptions[] = {"色温(K)",    "光通量(lm)",   "正向电压(V)",
                                     "主波长(nm)", "峰值波长(nm)", "色品坐标(XY)"};

// Shows the wait cursor while it lives.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

DatabaseBinsDialog::DatabaseBinsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmfenxuan"));
  setWindowTitle(QStringLiteral("分选参数设置"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(750, 512);
  auto* top = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  top->addWidget(PageControl1);
  for (int p = 0; p < kDbPages; ++p) {
    auto* g = new QTableWidget(PageControl1);
    g->setObjectName(QStringLiteral("dxDBGrid%1").arg(p + 1));
    const auto cols = DbRecordColumns(kDbPageTables[p]);
    const auto shown = DbShownColumns(kDbPageTables[p]);
    g->setColumnCount(static_cast<int>(cols.size()));
    QStringList labels;
    for (const auto& c : cols) labels << Q(c);
    g->setHorizontalHeaderLabels(labels);
    for (size_t c = 0; c < cols.size(); ++c) {
      g->setColumnHidden(static_cast<int>(c), std::find(shown.begin(), shown.end(), cols[c]) == shown.end());
    }
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    grids_[static_cast<size_t>(p)] = g;
    PageControl1->addTab(g, QString::fromUtf8(kPageCaptions[p]));
  }
  ListView1 = new QTreeWidget(PageControl1);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setHeaderLabels({QStringLiteral("箱号"), QStringLiteral("分BIN组名"), QStringLiteral("备注")});
  ListView1->setColumnWidth(0, 80);
  ListView1->setColumnWidth(1, 150);
  ListView1->setColumnWidth(2, 500);
  ListView1->setRootIsDecorated(false);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PageControl1->addTab(ListView1, QStringLiteral("箱号对应表"));

  auto* buttons = new QHBoxLayout;
  top->addLayout(buttons);
  auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  btnExport = button("btnExport", "导出参数(&P)");
  btnImport = button("btnImport", "导入参数(&X)");
  btnAdd = button("btnAdd", "增加(&A)");
  btnDelete = button("btnDelete", "删除(&D)");
  btnSave = button("btnSave", "保存(&S)");
  btnCancel = button("btnCancel", "取消(&C)");
  btnClose = button("btnClose", "关闭(&E)");
  btnSave->setDefault(true);
  connect(btnExport, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { ImportClick(); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { CloseClick(); });

  prompts_.confirm = [this](const QString& c, const QString& t) {
    return QMessageBox::question(this, c, t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  prompts_.info = [this](const QString& c, const QString& t) { QMessageBox::information(this, c, t); };
  prompts_.warn = [this](const QString& c, const QString& t) { QMessageBox::warning(this, c, t); };
  auto chooseFile = [this](QFileDialog::AcceptMode mode, const QString& dir, const QString& filter) {
    QFileDialog fd(this, QString(), dir, filter);
    fd.setAcceptMode(mode);
    fd.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    fd.setDefaultSuffix(QStringLiteral("xls"));
    return fd.exec() == QDialog::Accepted && !fd.selectedFiles().isEmpty() ? fd.selectedFiles().front() : QString();
  };
  prompts_.saveFile = [chooseFile](const QString& dir, const QString& filter) {
    return chooseFile(QFileDialog::AcceptSave, dir, filter);
  };
  prompts_.openFile = [chooseFile](const QString& dir, const QString& filter) {
    return chooseFile(QFileDialog::AcceptOpen, dir, filter);
  };
}

DatabaseBinsDialog::~DatabaseBinsDialog() = default;

void DatabaseBinsDialog::Attach(Wiring w) { w_ = std::move(w); }

void DatabaseBinsDialog::SetPrompts(Prompts p) {
  if (p.confirm) prompts_.confirm = std::move(p.confirm);
  if (p.info) prompts_.info = std::move(p.info);
  if (p.warn) prompts_.warn = std::move(p.warn);
  if (p.saveFile) prompts_.saveFile = std::move(p.saveFile);
  if (p.openFile) prompts_.openFile = std::move(p.openFile);
}

TConfigPara& DatabaseBinsDialog::Cfg() const { return w_.cfg ? *w_.cfg : ConfigPara; }

std::filesystem::path DatabaseBinsDialog::ExtFolder() const { return AppPath() / "ExtFile"; }

void DatabaseBinsDialog::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void DatabaseBinsDialog::done(int r) {
  tablesOpen_ = false;  // closing closes the tables; the connection stays the program's
  QDialog::done(r);
}

void DatabaseBinsDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    CancelClick();
    return;
  }
  QDialog::keyPressEvent(e);
}

void DatabaseBinsDialog::Failed(const std::exception& e) {
  prompts_.warn(kTip, QStringLiteral("数据库操作异常！错误信息：") + QString::fromUtf8(e.what()));
}

BinDbConnection& DatabaseBinsDialog::Connection() {
  if (w_.db) return *w_.db;
  if (!ownDb_) ownDb_ = std::make_unique<BinDbConnection>(DefaultBinDatabaseFile());
  return *ownDb_;
}

sqlite3* DatabaseBinsDialog::Db() { return Connection().Open().Handle(); }

bool DatabaseBinsDialog::OpenDatabase() {
  try {
    Db();
    tablesOpen_ = true;
    return true;
  } catch (const std::exception& e) {
    tablesOpen_ = false;
    Failed(e);
    return false;
  }
}

void DatabaseBinsDialog::LoadPage(int page) {
  QTableWidget* g = Grid(page);
  const auto records = ReadDbTable(Db(), kDbPageTables[page]);
  g->setRowCount(0);
  g->setRowCount(static_cast<int>(records.size()));
  for (int r = 0; r < static_cast<int>(records.size()); ++r) {
    const DbRecord& rec = records[static_cast<size_t>(r)];
    for (int c = 0; c < g->columnCount(); ++c) {
      auto* it = new QTableWidgetItem(c < static_cast<int>(rec.values.size()) ? Q(rec.values[static_cast<size_t>(c)])
                                                                              : QString());
      if (c == 0) it->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(rec.key));
      g->setItem(r, c, it);
    }
  }
  deleted_[static_cast<size_t>(page)].clear();
}

void DatabaseBinsDialog::RebuildBoxList() {
  WaitCursor wait;
  ListView1->clear();
  boxLines_.clear();
  if (!w_.bins) return;
  for (const BoxNumberRow& r : BoxNumberRows(*w_.bins)) {
    auto* it = new QTreeWidgetItem(ListView1);
    it->setText(0, Q(r.number));
    it->setText(1, Q(r.code));
    it->setText(2, Q(r.text));
    boxLines_ << Q(r.number + "," + r.code + "," + r.text);
  }
}

void DatabaseBinsDialog::FormShow() {
  if (!OpenDatabase()) return;
  try {
    for (int p = 0; p < kDbPages; ++p) LoadPage(p);
    RebuildBoxList();
    PageControl1->setCurrentIndex(0);
  } catch (const std::exception& e) {
    Failed(e);
  }
}

void DatabaseBinsDialog::AddClick() {
  const int page = PageControl1->currentIndex();
  if (page < 0 || page >= kDbPages) return;
  QTableWidget* g = Grid(page);
  const int r = g->rowCount();
  g->insertRow(r);
  for (int c = 0; c < g->columnCount(); ++c) {
    auto* it = new QTableWidgetItem;
    if (c == 0) it->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(0));
    g->setItem(r, c, it);
  }
  g->item(r, g->columnCount() - 1)->setText(QString::fromUtf8(kDefaultChipText));
  g->setCurrentCell(r, 0);
}

void DatabaseBinsDialog::DeleteClick() {
  const int page = PageControl1->currentIndex();
  if (page < 0 || page >= kDbPages) return;
  QTableWidget* g = Grid(page);
  const int r = g->currentRow();
  if (r < 0) return;
  if (!prompts_.confirm(kTip, QStringLiteral("确认删除该记录吗？"))) return;
  if (QTableWidgetItem* it = g->item(r, 0)) {
    const long long key = it->data(Qt::UserRole).toLongLong();
    if (key > 0) deleted_[static_cast<size_t>(page)].push_back(key);
  }
  g->removeRow(r);
}

QString DatabaseBinsDialog::ReloadBins() {
  QString issues;
  if (!w_.bins) return issues;
  w_.bins->LoadBinsFromDb(Db(), BinOptions{Cfg().tempdb});
  for (const BinLoadIssue& issue : w_.bins->LastLoadReport()) {
    WriteLog(issue.text, kLogSystem);
    issues += QStringLiteral("\r\n") + Q(issue.text);
  }
  return issues;
}

std::vector<DbRecord> DatabaseBinsDialog::GridRecords(int page) const {
  QTableWidget* g = Grid(page);
  std::vector<DbRecord> records;
  for (int r = 0; r < g->rowCount(); ++r) {
    DbRecord rec;
    if (QTableWidgetItem* it = g->item(r, 0)) rec.key = it->data(Qt::UserRole).toLongLong();
    for (int c = 0; c < g->columnCount(); ++c) {
      QTableWidgetItem* it = g->item(r, c);
      rec.values.push_back(it ? it->text().toStdString() : std::string());
    }
    records.push_back(std::move(rec));
  }
  return records;
}

void DatabaseBinsDialog::SaveClick() {
  if (!OpenDatabase()) return;
  const int page = PageControl1->currentIndex();
  QString issues;
  try {
    if (page >= 0 && page < kDbPages) {
      SaveDbTable(Db(), kDbPageTables[page], GridRecords(page), deleted_[static_cast<size_t>(page)]);
      LoadPage(page);
    }
    issues = ReloadBins();
    RebuildBoxList();
  } catch (const std::exception& e) {
    Failed(e);
    return;
  }
  prompts_.info(kTip, QStringLiteral("保存成功！") + issues);
}

void DatabaseBinsDialog::CancelClick() {
  const int page = PageControl1->currentIndex();
  if (page < 0 || page >= kDbPages || !OpenDatabase()) return;
  try {
    LoadPage(page);
  } catch (const std::exception& e) {
    Failed(e);
  }
}

void DatabaseBinsDialog::CloseClick() { reject(); }

void DatabaseBinsDialog::ExportClick() {
  if (!OpenDatabase()) return;
  std::error_code ec;
  std::filesystem::create_directories(ExtFolder(), ec);
  const QString name = prompts_.saveFile(Q(ExtFolder().string()), kExcelFilter);
  if (name.isEmpty()) return;
  SortIoStatus st;
  {
    // What the grids show, edits not yet saved included, is what goes into the workbooks.
    WaitCursor wait;
    std::vector<BoxNumberRow> boxes;
    if (w_.bins) boxes = BoxNumberRows(*w_.bins);
    DbPages pages;
    for (int p = 0; p < kDbPages; ++p) pages[static_cast<size_t>(p)] = GridRecords(p);
    st = ExportDbTables(pages, std::filesystem::path(name.toStdString()), boxes);
  }
  if (!st.ok) {
    prompts_.warn(kTip, Q(st.text));
    return;
  }
  prompts_.info(kTip, QStringLiteral("导出成功！"));
}

void DatabaseBinsDialog::ImportClick() {
  if (!OpenDatabase()) return;
  const QString name = prompts_.openFile(Q(ExtFolder().string()), kExcelFilter);
  if (name.isEmpty()) return;
  SortIoStatus st;
  QString issues;
  {
    WaitCursor wait;
    st = ImportDbTables(Db(), std::filesystem::path(name.toStdString()));
    if (st.ok) {
      try {
        issues = ReloadBins();
      } catch (const std::exception& e) {
        st = SortIoStatus::Fail(std::string("数据库操作异常！错误信息：") + e.what(), e.what());
      }
    }
  }
  if (!st.ok) {
    prompts_.warn(kTip, Q(st.text));
    return;
  }
  // The loader's warnings (bins left unread, chip kinds outside the combined codes) follow the success text.
  prompts_.info(kTip, QStringLiteral("参数导入成功！") + issues);
  FormShow();
}

}  // namespace kqb::ui
