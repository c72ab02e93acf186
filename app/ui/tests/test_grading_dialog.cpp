// The automatic grading dialog offscreen: the cells of "计算" in both modes, removing empty cells against the flow
// list's points, the [SortXY] update and the bin reload, the window repair and its keys, corner clicks, deletion
// from the list, the drawing and the busy flag on closing.
#include "app/ui/sorting/grading_dialog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "app/binning/bin_model.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace kqb::ui {
namespace {

class GradingDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_grading_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = AppPath();
    SetAppPath(dir_);
    ini_ = dir_ / "KQB7100.ini";
    std::ofstream(ini_, std::ios::binary)
        << "[Dian]\r\ntempdb=1\r\n[SortXY]\r\nold=0.1,0.1,0.2,0.1,0.2,0.2,0.1,0.2,\r\n";
    cfg_.tempdb = 1;
    cfg_.Language = "Chinese";
    range_ = TCoordRange{0, 1, 0, 1};
    lang_.LoadChineseTexts();
    dlg_ = std::make_unique<GradingDialog>();
    GradingDialog::Wiring w;
    w.bins = &bins_;
    w.cfg = &cfg_;
    w.range = &range_;
    w.lang = &lang_;
    w.flowPoints = [this] { return points_; };
    w.redrawZoom = [this](TCoordRange&) { ++zoomRedraws_; };
    w.openEditor = [this] { ++editorOpened_; };
    dlg_->Attach(w);
    GradingDialog::Prompts p;
    p.confirm = [this](const QString&, const QString& t) {
      asked_.push_back(t);
      return answer_;
    };
    p.warn = [this](const QString&, const QString& t) { shown_.push_back(t); };
    p.input = [this](const QString&, const QString&, const QString&, QString& v) {
      if (!inputAnswer_) return false;
      v = *inputAnswer_;
      return true;
    };
    p.saveFile = [this](const QString&, const QString&, const QString&) { return saveName_; };
    dlg_->SetPrompts(p);
    dlg_->FormShow();
  }
  void TearDown() override {
    dlg_.reset();
    SetAppPath(saved_);
    fs::remove_all(dir_);
  }
  std::string IniText() const { return GbkToUtf8(ReadFileBytes(ini_).value_or("")); }
  QStringList Row(int r) const {
    QStringList l;
    QTreeWidgetItem* it = dlg_->ListView1->topLevelItem(r);
    for (int c = 0; it && c < it->columnCount(); ++c) l << it->text(c);
    return l;
  }

  fs::path dir_, saved_, ini_;
  TConfigPara cfg_;
  TCoordRange range_;
  TLanguageSet lang_;
  BinModel bins_;
  std::unique_ptr<GradingDialog> dlg_;
  std::vector<std::pair<QString, QString>> points_;
  std::vector<QString> asked_, shown_;
  bool answer_ = true;
  std::optional<QString> inputAnswer_;
  QString saveName_;
  int zoomRedraws_ = 0, editorOpened_ = 0;
};

TEST_F(GradingDialogTest, CalculateUpdateAndReloadWithTheDefaultSquare) {
  EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("打靶设置"));
  dlg_->BitBtn2Click();
  ASSERT_EQ(dlg_->ListView1->topLevelItemCount(), 25);
  EXPECT_EQ(Row(0).mid(0, 9),
            (QStringList{"0", "0.0000", "0.8000", "0.0000", "0.6400", "0.1600", "0.6400", "0.1600", "0.8000"}));
  EXPECT_EQ(Row(24)[0], "24");
  EXPECT_EQ(zoomRedraws_, 1);  // the redraw command ran first

  dlg_->BitBtn5Click();
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], QStringLiteral("确认更新坐标分选参数吗？"));
  ASSERT_FALSE(shown_.empty());
  EXPECT_EQ(shown_.back(), QStringLiteral("更新参数成功！"));
  const std::string text = IniText();
  EXPECT_NE(text.find("XY0=0.0000,0.8000,0.0000,0.6400,0.1600,0.6400,0.1600,0.8000,\r\n"), std::string::npos);
  EXPECT_EQ(text.find("old="), std::string::npos);
  ASSERT_EQ(bins_.Tables().aryFxSp[0].size(), 25u);
  EXPECT_EQ(bins_.FindBinXY(1, 0.7, 0.1), "XY24");

  // Answering No leaves the file alone.
  answer_ = false;
  const auto before = ReadFileBytes(ini_);
  dlg_->BitBtn5Click();
  EXPECT_EQ(ReadFileBytes(ini_), before);
}

TEST_F(GradingDialogTest, MethodEntryIsEnglishOnlyForExactlyEnglish) {
  const std::pair<const char*, const char*> cases[] = {
      {"English", "Equal difference"}, {"Chinese", "等差"}, {"chinese", "等差"}, {"english", "等差"}, {"", "等差"}};
  for (const auto& [language, entry] : cases) {
    cfg_.Language = language;
    dlg_->ApplyLanguage(lang_);
    EXPECT_EQ(dlg_->ComboBox2->itemText(0), QString::fromUtf8(entry)) << language;
  }
}

TEST_F(GradingDialogTest, DeleteEmptyCellsAgainstTheFlowList) {
  dlg_->BitBtn2Click();  // 25 cells of 0.16
  points_ = {{"0.05", "0.75"}, {"0.06", "0.70"}, {"0.70", "0.10"}, {"abc", "0.5"}, {"0.40", "0.40"}};
  // Cancel and a bad answer change nothing.
  dlg_->BitBtn4Click();
  EXPECT_EQ(dlg_->Cells().size(), 25u);
  inputAnswer_ = QStringLiteral("101");
  dlg_->BitBtn4Click();
  EXPECT_EQ(dlg_->Cells().size(), 25u);
  ASSERT_FALSE(shown_.empty());
  EXPECT_EQ(shown_.back(), QStringLiteral("请输入0-100的整数！"));

  inputAnswer_ = QStringLiteral("0");
  dlg_->BitBtn4Click();
  ASSERT_EQ(dlg_->ListView1->topLevelItemCount(), 3);
  EXPECT_EQ(Row(0)[0], "0");
  EXPECT_EQ(Row(1)[0], "12");  // (0.40, 0.40) lies in the middle cell
  EXPECT_EQ(Row(2)[0], "24");
  inputAnswer_ = QStringLiteral("1");
  dlg_->BitBtn4Click();
  ASSERT_EQ(dlg_->Cells().size(), 1u);
  EXPECT_EQ(dlg_->Cells()[0].id, "0");
}

TEST_F(GradingDialogTest, HexagonAndModeMismatch) {
  // Four-corner cells, then the hexagon mode: the update refuses and writes nothing.
  dlg_->BitBtn2Click();
  dlg_->RadioButton2Click();
  EXPECT_EQ(cfg_.tempdb, 2);
  EXPECT_FALSE(dlg_->spj2start->isEnabled());
  const auto before = IniText();
  EXPECT_NE(before.find("tempdb=2"), std::string::npos);
  dlg_->BitBtn5Click();
  EXPECT_EQ(IniText(), before);
  ASSERT_FALSE(shown_.empty());
  EXPECT_NE(shown_.back().indexOf(QStringLiteral("未更新")), -1);

  dlg_->cornerX[3]->setText(QStringLiteral("0.8"));
  dlg_->BitBtn2Click();
  ASSERT_EQ(dlg_->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(Row(0)[0], "1");
  EXPECT_EQ(Row(0)[7], "0.8");
  EXPECT_EQ(Row(0).size(), 13);
  asked_.clear();
  dlg_->BitBtn5Click();
  EXPECT_NE(IniText().find("XY0=0.0000,0.8000,0.0000,0.0000,0.8000,0.0000,0.8,0.8000,0.8000,0.8000,0.8000,0.8000,"),
            std::string::npos);

  // An empty list does nothing, not even the question.
  dlg_->ListView1->selectAll();
  answer_ = true;
  dlg_->N2Click();
  asked_.clear();
  dlg_->BitBtn5Click();
  EXPECT_TRUE(asked_.empty());
}

TEST_F(GradingDialogTest, WindowRepairAndItsKeys) {
  dlg_->edtxmin->setText(QStringLiteral("0.50"));
  dlg_->edtxmax->setText(QStringLiteral("0.40"));
  dlg_->edtymin->setText(QStringLiteral("0.10"));
  dlg_->edtymax->setText(QStringLiteral("0.30"));
  dlg_->BitBtn1Click();
  EXPECT_EQ(range_.xmin, 0.0f);
  EXPECT_EQ(range_.xmax, 1.0f);
  EXPECT_FLOAT_EQ(range_.ymax, 0.3f);
  EXPECT_FLOAT_EQ(range_.GradeStepX, 1.0f / 480);
  IniFile ini(ini_);
  EXPECT_EQ(ini.ReadString("Dian", "xmin", ""), "0");
  EXPECT_EQ(ini.ReadString("Dian", "xmax", ""), "1");
  EXPECT_EQ(static_cast<float>(std::stod(ini.ReadString("Dian", "ymax", ""))), 0.3f);

  // "0.05" with its middle digit taken out shows "0. 5": no number, so the window and its keys stay.
  dlg_->edtymin->setText(QStringLiteral("0.05"));
  dlg_->edtymin->setCursorPosition(2);
  dlg_->edtymin->del();
  ASSERT_EQ(dlg_->edtymin->displayText(), "0. 5");
  const auto before = ReadFileBytes(ini_);
  dlg_->BitBtn1Click();
  EXPECT_FLOAT_EQ(range_.ymin, 0.1f);
  EXPECT_EQ(ReadFileBytes(ini_), before);
}

TEST_F(GradingDialogTest, CornerClicksDeletionAndReadOut) {
  dlg_->CornerEnter(3);
  EXPECT_EQ(dlg_->ActiveCorner(), 3);
  EXPECT_NE(dlg_->cornerX[3]->styleSheet().indexOf("yellow"), -1);
  EXPECT_EQ(dlg_->cornerX[0]->styleSheet().indexOf("yellow"), -1);
  dlg_->Image1MouseUp(270, 250);
  EXPECT_EQ(dlg_->cornerX[3]->text(), "0.5000");
  EXPECT_EQ(dlg_->cornerY[3]->text(), "0.5000");
  dlg_->Image1MouseMove(30, 490);
  EXPECT_EQ(dlg_->Label5->text(), "X:0.0000 Y:0.0000");
  dlg_->CornerExit(3);
  EXPECT_EQ(dlg_->ActiveCorner(), -1);

  dlg_->cornerX[3]->setText(QStringLiteral("0.8000"));
  dlg_->cornerY[3]->setText(QStringLiteral("0.8000"));
  dlg_->BitBtn2Click();
  const auto before = ReadFileBytes(ini_);
  shown_.clear();
  dlg_->N2Click();  // nothing selected
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], QStringLiteral("请选择要删除的分选参数！"));
  dlg_->ListView1->topLevelItem(1)->setSelected(true);
  dlg_->ListView1->topLevelItem(2)->setSelected(true);
  asked_.clear();
  dlg_->N2Click();
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(asked_[0].endsWith("(0.1600,0.8000)(0.1600,0.6400)(0.3200,0.6400)(0.3200,0.8000)"));
  EXPECT_EQ(dlg_->Cells().size(), 23u);
  EXPECT_EQ(dlg_->Cells()[1].id, "3");
  EXPECT_EQ(shown_.back(), QStringLiteral("分选参数已删除，更新刷新后生效！"));
  EXPECT_EQ(ReadFileBytes(ini_), before);

  // The bins of the file listed again, numbered from 1.
  bins_.LoadBinsFromIni(ini_, BinOptions{1});
  dlg_->N1Click();
  ASSERT_EQ(dlg_->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(Row(0)[0], "1");
  EXPECT_EQ(Row(0)[1], "0.1000");
}

TEST_F(GradingDialogTest, DrawingFillAndCrosses) {
  const QImage& img = dlg_->Image1->Image();
  EXPECT_EQ(img.size(), QSize(520, 513));
  EXPECT_EQ(img.pixelColor(30, 250), QColor(Qt::black));  // frame
  // Inside the horseshoe the fill has the colour of the point.
  const QColor c = img.pixelColor(200, 300);
  const auto want =
      GamutPixelBytes(GradingPixelToChromaticity({}, 200, 300).x, GradingPixelToChromaticity({}, 200, 300).y);
  EXPECT_EQ(c, QColor(want[0], want[1], want[2]));
  EXPECT_EQ(img.pixelColor(500, 20), QColor(Qt::white));  // outside the locus

  points_ = {{"0.5", "0.5"}};
  dlg_->BitBtn3Click();
  EXPECT_EQ(dlg_->Image1->Image().pixelColor(270, 252), QColor(255, 0, 255));

  // With the flow list's revision the crosses are kept as drawn: the same pixels, the same list read once; a new
  // revision or another window draws them from the list again.
  std::uint64_t revision = 1;
  int reads = 0;
  GradingDialog::Wiring w;
  w.bins = &bins_;
  w.cfg = &cfg_;
  w.range = &range_;
  w.lang = &lang_;
  w.flowPoints = [this, &reads] {
    ++reads;
    return points_;
  };
  w.flowRevision = [&revision] { return revision; };
  dlg_->Attach(w);
  const QImage drawnDirectly = dlg_->Image1->Image().copy();
  dlg_->DrawGradingDiagram();
  dlg_->BitBtn3Click();
  EXPECT_EQ(dlg_->Image1->Image(), drawnDirectly);
  dlg_->Edit1Change();  // a corner edit redraws the view with the preview
  dlg_->Edit1Change();
  EXPECT_EQ(reads, 1);
  points_ = {{"0.3", "0.3"}};
  ++revision;
  dlg_->Edit1Change();
  EXPECT_EQ(reads, 2);
  EXPECT_NE(dlg_->Image1->Image().pixelColor(270, 252), QColor(255, 0, 255)) << "the old cross stayed";
  EXPECT_EQ(dlg_->Image1->Image().pixelColor(174, 346), QColor(255, 0, 255));
  dlg_->edtxmax->setText(QStringLiteral("0.80"));  // another window
  dlg_->Edit1Change();
  EXPECT_EQ(reads, 3);

  EXPECT_EQ(GamutPixelBytes(0.3127, 0.3291), (std::array<int, 3>{162, 238, 255}));
  EXPECT_EQ(GamutPixelBytes(0.4, 0.4), (std::array<int, 3>{255, 247, 106}));
}

TEST(GamutFill, EveryPixelHasTheBytesOfItsPoint) {
  // The picture's fill takes its conversion once; each pixel of the whole view, in the full window and in a
  // zoomed one, must still get exactly the bytes of its own chromaticity.
  const GamutFill fill;
  long differing = 0, coloured = 0;
  for (const GradingWindow w : {GradingWindow{}, GradingWindow{0.3f, 0.35f, 0.3f, 0.36f}}) {
    for (int row = 0; row < 513; ++row)
      for (int c = 0; c < 520; ++c) {
        const ChromaXY xy = GradingPixelToChromaticity(w, c, row);
        const auto want = GamutPixelBytes(xy.x, xy.y);
        differing += fill.Bytes(GradingPixelToChromaticity(w, c, 0).x, GradingPixelToChromaticity(w, 0, row).y) != want;
        coloured += want != std::array<int, 3>{0, 0, 0};
      }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(coloured, 100000);
}

TEST(GradingFrame, StampedLinesAreThePaintersPixelForPixel) {
  // Over any picture beneath (here a pattern of every colour), the stamped frame and grid must leave exactly
  // what drawing them leaves.
  QImage drawn(520, 513, QImage::Format_RGB888);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) drawn.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x ^ y) & 255));
  QImage stamped = drawn.copy();
  {
    QPainter p(&drawn);
    DrawGradingFrameAndGrid(p);
  }
  StampGradingFrameAndGrid(stamped);
  EXPECT_TRUE(stamped == drawn);
  EXPECT_EQ(stamped.pixelColor(30, 250), QColor(Qt::black));  // the frame
  EXPECT_EQ(stamped.pixelColor(100, 34), QColor(Qt::black));  // a dotted line's dot
  EXPECT_NE(stamped.pixelColor(101, 34), QColor(Qt::black));  // and the gap after it
}

TEST_F(GradingDialogTest, ClosingClearsBusyAndTheEditorOpens) {
  dlg_->BitBtn6Click();
  EXPECT_EQ(editorOpened_, 1);
  TestBusy.store(1);
  dlg_->show();
  dlg_->reject();
  EXPECT_EQ(TestBusy.load(), 0);

  saveName_ = QString::fromStdString((dir_ / "copy").string());
  dlg_->BitBtn8Click();
  EXPECT_EQ(ReadFileBytes(dir_ / "copy.zst"), ReadFileBytes(ini_));
  EXPECT_TRUE(shown_.back().startsWith(QStringLiteral("分选参数成功保存！\r\n")));
}

TEST_F(GradingDialogTest, RangeGeneratorWritesTheItemSection) {
  dlg_->ComboBox1->setCurrentIndex(0);  // VF
  dlg_->ComboBox1Change();
  EXPECT_EQ(dlg_->edit9->text(), "2.00");
  dlg_->BitBtn7Click();
  const std::string text = IniText();
  EXPECT_NE(text.find("V1=    2.00,    2.20,"), std::string::npos);
  EXPECT_EQ(shown_.back(), QStringLiteral("更新参数成功！"));
  EXPECT_FALSE(bins_.Tables().aryFxZy[0].empty());
  // X,Y: the grid through the XY writer.
  dlg_->ComboBox1->setCurrentIndex(4);
  dlg_->ComboBox1Change();
  dlg_->BitBtn7Click();
  ASSERT_EQ(dlg_->Cells().size(), 100u);
  EXPECT_EQ(dlg_->Cells()[0].xy,
            (std::vector<std::string>{"0.3200", "0.8020", "0.3200", "0.7620", "0.3500", "0.7620", "0.3500", "0.8020"}));
  EXPECT_EQ(bins_.Tables().aryFxSp[0].size(), 100u);

  // A mask position left blank ("06 00", which the edit's text would give as "0600") is no number: nothing is
  // written.
  dlg_->ComboBox1->setCurrentIndex(3);  // Tc
  dlg_->ComboBox1Change();
  dlg_->edit9->setCursorPosition(2);
  dlg_->edit9->del();
  ASSERT_EQ(dlg_->edit9->displayText(), "06 00");
  const auto before = ReadFileBytes(ini_);
  dlg_->BitBtn7Click();
  EXPECT_EQ(shown_.back(), QStringLiteral("Error：“06 00”不是有效的数字（最小）"));
  EXPECT_EQ(ReadFileBytes(ini_), before);
}

TEST_F(GradingDialogTest, ModeChangeReadsTheBinsAgainAndTheXYGeneratorStampsTheTime) {
  // A hexagon whose corners 4 and 5 bulge out to the left of the square of corners 0 to 3.
  std::ofstream(ini_, std::ios::binary)
      << "[Dian]\r\ntempdb=1\r\n[SortXY]\r\nhex=0.1,0.1,0.3,0.1,0.3,0.3,0.1,0.3,0.05,0.25,0.05,0.15,\r\n";
  bins_.LoadBinsFromIni(ini_, BinOptions{1});
  EXPECT_EQ(bins_.FindBinXY(1, 0.2, 0.2), "hex");
  EXPECT_EQ(bins_.FindBinXY(1, 0.07, 0.2), "");
  dlg_->RadioButton2Click();
  EXPECT_EQ(bins_.Tempdb(), 2);
  EXPECT_EQ(bins_.FindBinXY(1, 0.07, 0.2), "hex");
  dlg_->RadioButton1Click();
  EXPECT_EQ(bins_.Tempdb(), 1);
  EXPECT_EQ(bins_.FindBinXY(1, 0.07, 0.2), "");

  // X,Y with the writer's question answered No: the time stamp is written, [SortXY] stays, the bins are read again.
  EXPECT_EQ(IniFile(ini_).ReadString("FENXUAN", "TIME", ""), "");
  dlg_->ComboBox1->setCurrentIndex(4);
  dlg_->ComboBox1Change();
  answer_ = false;
  dlg_->BitBtn7Click();
  IniFile after(ini_);
  EXPECT_EQ(after.ReadString("FENXUAN", "TIME", "").size(), 19u);  // YYYY/MM/DD hh:mm:ss
  EXPECT_EQ(after.ReadString("SortXY", "hex", ""), "0.1,0.1,0.3,0.1,0.3,0.3,0.1,0.3,0.05,0.25,0.05,0.15,");
  ASSERT_EQ(bins_.Tables().aryFxSp[0].size(), 1u);
  EXPECT_EQ(bins_.Tables().aryFxSp[0][0].name, "hex");
}

}  // namespace
}  // namespace kqb::ui
