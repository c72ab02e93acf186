// The report designer, offscreen: a shipped template edited with the mouse, the keys and the inspector (objects
// moved and resized, a memo and a bar code added, bands added and removed, undo and redo), saved, loaded back
// identical and printed to PDF; names kept unique and the program's named objects guarded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/ui/report/designer_window.h"
#include "app/ui/report/export_filters.h"
#include "app/ui/report/extra_objects.h"
#include "app/ui/report/report_engine.h"
#include "app/ui/report/report_module.h"
#include "app/ui/tests/qt_app.h"

namespace kqb::ui::report {
namespace {

namespace fs = std::filesystem;

QString ShippedTemplate(const char* name) {
  const char* bin = std::getenv("KQB_TEST_BIN");
  return QString::fromStdString((fs::path(bin ? bin : ".") / "reports" / name).string());
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DesignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    dir_ = fs::temp_directory_path() / ("kqb_designer_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    copy_ = Path("SC7100.fr3");
    ASSERT_TRUE(QFile::copy(ShippedTemplate("SC7100.fr3"), copy_));
    DesignerWindow::Prompts p;
    p.error = [this](const QString& text, QWidget*) { errors_ << text; };
    p.confirm = [this](const QString& q, QWidget*) {
      questions_ << q;
      return answer_;
    };
    p.preview = [this](const ReportTemplate& t, QWidget*) { previewed_ = t.save(); };
    d_.setPrompts(p);
    d_.setFilledNames(ReportFilledObjectNames());
    QString error;
    ASSERT_TRUE(d_.openFile(copy_, &error)) << error.toStdString();
  }
  void TearDown() override { fs::remove_all(dir_); }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(&d_, &e);
  }

  fs::path dir_;
  QString copy_;
  bool app_ = (EnsureQtApp(), true);  // the window needs the application first
  DesignerWindow d_;
  QStringList errors_, questions_;
  bool answer_ = false;
  QByteArray previewed_;
};

TEST_F(DesignerTest, EditedTemplateSavesLoadsBackIdenticalAndPrints) {
  ReportTemplate original;
  ASSERT_TRUE(original.loadFile(copy_));
  d_.setGridSize(4);

  // Memo44 dragged by the mouse: moved by the drag, snapped to the grid.
  ReportObject* memo44 = d_.reportTemplate().findObject(QStringLiteral("Memo44"));
  ASSERT_TRUE(memo44);
  const QString grownBand = memo44->parent()->name();
  const double left0 = memo44->number(QStringLiteral("Left")), top0 = memo44->number(QStringLiteral("Top"));
  const QPointF centre = d_.pageRectOf(*memo44).center();
  d_.mousePressAt(centre);
  ASSERT_EQ(d_.selected(), memo44);
  d_.mouseDragTo(centre + QPointF(41, 17));
  d_.mouseRelease();
  EXPECT_DOUBLE_EQ(memo44->number(QStringLiteral("Left")), d_.snap(left0 + 41));
  EXPECT_DOUBLE_EQ(memo44->number(QStringLiteral("Top")), d_.snap(top0 + 17));
  // Arrow keys move by a grid step; with Shift they resize.
  const double width0 = memo44->number(QStringLiteral("Width"));
  Key(Qt::Key_Right);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(memo44->number(QStringLiteral("Left")), d_.snap(left0 + 41) + 4);
  EXPECT_DOUBLE_EQ(memo44->number(QStringLiteral("Width")), d_.snap(width0));
  // Dragging the corner handle resizes.
  const QPointF corner = d_.pageRectOf(*memo44).bottomRight();
  d_.mousePressAt(corner);
  d_.mouseDragTo(corner + QPointF(30, 0));
  d_.mouseRelease();
  EXPECT_DOUBLE_EQ(memo44->number(QStringLiteral("Width")), d_.snap(d_.snap(width0) + 30));

  // A memo and a bar code added to the selected band, with unique names; the bar code encodes the memo.
  ReportObject* memo = d_.addObject(QStringLiteral("TfrxMemoView"));
  ASSERT_TRUE(memo);
  const QString memoName = memo->name();
  EXPECT_EQ(original.findObject(memoName), nullptr);
  EXPECT_EQ(memo->parent(), memo44->parent());
  ASSERT_TRUE(d_.setSelectedProperty(QStringLiteral("Text"), QStringLiteral("Batch-4711-A")));
  ASSERT_TRUE(d_.setSelectedProperty(QStringLiteral("Left"), QStringLiteral("400")));
  ASSERT_TRUE(d_.setSelectedProperty(QStringLiteral("Width"), QStringLiteral("300")));
  ReportObject* bar = d_.addObject(QStringLiteral("TfrxBarCodeView"));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->name(), QStringLiteral("BarCode1"));
  d_.setSelectedProperty(QStringLiteral("Expression"), QStringLiteral("[%1]").arg(memoName));
  d_.moveSelected(400, 100);
  EXPECT_EQ(d_.addObject(QStringLiteral("TfrxBarCodeView"))->name(), QStringLiteral("BarCode2"));
  ASSERT_TRUE(d_.deleteSelected());
  EXPECT_EQ(d_.reportTemplate().findObject(QStringLiteral("BarCode2")), nullptr);

  // Undo takes the deletion back, redo deletes again.
  d_.undo();
  EXPECT_TRUE(d_.reportTemplate().findObject(QStringLiteral("BarCode2")));
  d_.redo();
  EXPECT_FALSE(d_.reportTemplate().findObject(QStringLiteral("BarCode2")));

  // Preview shows the edited template.
  d_.action(QStringLiteral("actionPreview"))->trigger();
  EXPECT_EQ(previewed_, d_.reportTemplate().save());

  ASSERT_TRUE(d_.save());
  EXPECT_FALSE(d_.modified());
  ReportTemplate back;
  ASSERT_TRUE(back.loadFile(copy_));
  EXPECT_TRUE(back.root()->sameTree(*d_.reportTemplate().root()));
  // What was not edited is as it was: every object of the original, with all its properties, except Memo44's place
  // and the height of its band, which grew to give the added views places of their own.
  original.root()->forEach([&](ReportObject& o) {
    if (o.name() == u"Memo44" || o.name().isEmpty()) return;
    const ReportObject* b = back.findObject(o.name());
    ASSERT_TRUE(b) << o.name().toStdString();
    if (o.name() == grownBand) {
      EXPECT_GE(b->number(QStringLiteral("Height")), o.number(QStringLiteral("Height")));
      ReportObject::Properties before = o.properties(), after = b->properties();
      std::erase_if(before, [](const auto& kv) { return kv.first == u"Height"; });
      std::erase_if(after, [](const auto& kv) { return kv.first == u"Height"; });
      EXPECT_EQ(after, before);
      return;
    }
    if (o.children().empty() || o.className() == u"TfrxChartView")
      EXPECT_TRUE(b->sameTree(o)) << o.name().toStdString();
    else EXPECT_EQ(b->properties(), o.properties()) << o.name().toStdString();
  });

  // Printed: the edited template filled with an LED's data, to PDF, read back as text.
  ReportDocument doc;
  ASSERT_TRUE(doc.loadFromFile(copy_));
  ReportInputs in;
  in.identification.xinghao = "KQ-5050";
  FillReport(doc, in, true);
  const PreparedReport report = doc.prepare();
  QString error;
  ASSERT_TRUE(ExportPdf(report, Path("designed.pdf"), PdfOptions{}, &error)) << error.toStdString();
  QProcess p;
  p.start(QStringLiteral(KQB_PDFTOTEXT), {Path("designed.pdf"), QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(text.contains(QStringLiteral("Batch-4711-A"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("产品型号:KQ-5050"))) << text.toStdString();
  bool barDrawn = false;
  for (const PreparedPage& page : report.pages)
    for (const PreparedItem& it : page.items)
      barDrawn = barDrawn || (it.objectName == u"BarCode1" && it.kind == PreparedItem::Kind::Graphic && it.paint);
  EXPECT_TRUE(barDrawn);
  if (const char* folder = std::getenv("KQB_TEST_ARTIFACTS"); folder && *folder) {
    fs::create_directories(folder);
    fs::copy_file(Path("designed.pdf").toStdString(), fs::path(folder) / "designed_report.pdf",
                  fs::copy_options::overwrite_existing);
  }
}

TEST_F(DesignerTest, MouseOnTheCanvasSelectsDragsAndTheInspectorEdits) {
  ReportObject* memo = d_.reportTemplate().findObject(QStringLiteral("Memo45"));
  ASSERT_TRUE(memo);
  const double left0 = memo->number(QStringLiteral("Left"));
  const QPointF at = d_.pageRectOf(*memo).center();
  auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, d_.canvas()->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(d_.canvas(), &e);
  };
  send(QEvent::MouseButtonPress, at, Qt::LeftButton);
  ASSERT_EQ(d_.selected(), memo);
  send(QEvent::MouseMove, at + QPointF(60, 0), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, at + QPointF(60, 0), Qt::NoButton);
  EXPECT_DOUBLE_EQ(memo->number(QStringLiteral("Left")), d_.snap(left0 + 60));
  // The whole drag is one undo step.
  EXPECT_TRUE(d_.canUndo());
  d_.undo();
  memo = d_.reportTemplate().findObject(QStringLiteral("Memo45"));
  EXPECT_DOUBLE_EQ(memo->number(QStringLiteral("Left")), left0);
  EXPECT_FALSE(d_.canUndo());

  // The inspector shows the selection and writes what is typed into it.
  d_.select(memo);
  auto* name = d_.findChild<QLineEdit*>(QStringLiteral("inspectName"));
  auto* width = d_.findChild<QDoubleSpinBox*>(QStringLiteral("inspectWidth"));
  auto* size = d_.findChild<QSpinBox*>(QStringLiteral("inspectFontSize"));
  auto* bold = d_.findChild<QCheckBox*>(QStringLiteral("inspectBold"));
  auto* align = d_.findChild<QComboBox*>(QStringLiteral("inspectHAlign"));
  ASSERT_TRUE(name && width && size && bold && align);
  EXPECT_EQ(name->text(), QStringLiteral("Memo45"));
  width->setValue(222);
  emit width->editingFinished();
  size->setValue(15);
  emit size->editingFinished();
  bold->click();
  align->setCurrentIndex(align->findData(QStringLiteral("haRight")));
  emit align->activated(align->currentIndex());
  memo = d_.reportTemplate().findObject(QStringLiteral("Memo45"));
  EXPECT_EQ(memo->number(QStringLiteral("Width")), 222);
  EXPECT_EQ(memo->property(QStringLiteral("Font.Height")), QStringLiteral("-20"));
  EXPECT_EQ(memo->property(QStringLiteral("Font.Style")).toInt() & 1, 1);
  EXPECT_EQ(memo->property(QStringLiteral("HAlign")), QStringLiteral("haRight"));
  // Memo45 is one the program fills: renaming it from the inspector asks, and no keeps it.
  name->setText(QStringLiteral("Maker"));
  emit name->editingFinished();
  EXPECT_EQ(questions_.size(), 1);
  EXPECT_EQ(name->text(), QStringLiteral("Memo45"));
  EXPECT_TRUE(d_.reportTemplate().findObject(QStringLiteral("Memo45")));
}

TEST_F(DesignerTest, LeavingTheInspectorsBoxesUntouchedChangesNothing) {
  // Leaving a box fires its editing signal whether or not anything was typed, and the boxes show values rounded
  // (a width of 718.11024 shows 718.11, a font height of -14 shows 11 pt): none of that may reach the template.
  ReportObject* memo = d_.reportTemplate().findObject(QStringLiteral("Memo45"));
  ASSERT_TRUE(memo);
  d_.select(memo);
  ASSERT_TRUE(d_.setSelectedProperty(QStringLiteral("Width"), QStringLiteral("718.11024")));
  ASSERT_TRUE(d_.setSelectedProperty(QStringLiteral("Font.Height"), QStringLiteral("-14")));
  ASSERT_TRUE(d_.setSelectedProperty(QStringLiteral("Font.Style"), QStringLiteral("4")));  // underlined
  memo->removeProperty(QStringLiteral("Frame.Typ"));
  d_.select(memo);
  const QByteArray before = d_.reportTemplate().save();
  for (QLineEdit* e : d_.findChildren<QLineEdit*>()) emit e->editingFinished();
  for (QAbstractSpinBox* b : d_.findChildren<QAbstractSpinBox*>()) emit b->editingFinished();
  EXPECT_EQ(d_.reportTemplate().save(), before);

  // Bold from the inspector keeps the underline.
  auto* bold = d_.findChild<QCheckBox*>(QStringLiteral("inspectBold"));
  ASSERT_TRUE(bold);
  bold->click();
  memo = d_.reportTemplate().findObject(QStringLiteral("Memo45"));
  EXPECT_EQ(memo->property(QStringLiteral("Font.Style")), QStringLiteral("5"));
}

// The keys as the operator presses them: an object clicked on the canvas, then the arrows on the canvas (which has
// the focus), not on the dialog; the scroll area around the canvas must not take them.
TEST_F(DesignerTest, ArrowKeysOnTheCanvasMoveAndResizeTheClickedObject) {
  d_.setGridSize(8);
  d_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d_));
  auto* scroll = d_.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  DesignCanvas* canvas = d_.canvas();
  ReportObject* memo = d_.reportTemplate().findObject(QStringLiteral("Memo44"));
  ASSERT_TRUE(memo);
  d_.select(memo);
  for (const auto& [key, value] : {std::pair{"Left", "96"}, {"Top", "72"}, {"Width", "120"}, {"Height", "24"}})
    d_.setSelectedProperty(QString::fromLatin1(key), QString::fromLatin1(value));
  d_.select(nullptr);
  auto num = [&](const char* key) {
    return d_.reportTemplate().findObject(QStringLiteral("Memo44"))->number(QString::fromLatin1(key));
  };
  ASSERT_EQ(num("Left"), 96);

  QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, d_.pageRectOf(*memo).center().toPoint());
  ASSERT_EQ(d_.selected(), memo);
  EXPECT_TRUE(canvas->hasFocus());
  const int vScroll = scroll->verticalScrollBar()->value(), hScroll = scroll->horizontalScrollBar()->value();
  QTest::keyClick(canvas, Qt::Key_Right);
  EXPECT_EQ(num("Left"), 104);
  EXPECT_EQ(num("Top"), 72);
  QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(num("Height"), 32);
  EXPECT_EQ(num("Width"), 120);
  EXPECT_EQ(num("Left"), 104);
  QTest::keyClick(canvas, Qt::Key_Up);
  EXPECT_EQ(num("Top"), 64);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), vScroll);
  EXPECT_EQ(scroll->horizontalScrollBar()->value(), hScroll);
  // The inspector follows.
  EXPECT_EQ(d_.findChild<QDoubleSpinBox*>(QStringLiteral("inspectHeight"))->value(), 32);
  // Each key is one undo step; undoing them restores the object.
  d_.undo();
  EXPECT_EQ(num("Top"), 72);
  d_.undo();
  EXPECT_EQ(num("Height"), 24);
  d_.undo();
  EXPECT_EQ(num("Left"), 96);
  EXPECT_EQ(num("Width"), 120);

  // A band moves only up and down with the keys.
  ReportObject* band = d_.reportTemplate().findObject(QStringLiteral("Memo44"))->parent();
  d_.select(band);
  ASSERT_EQ(band->number(QStringLiteral("Top")), 0);
  const double bandLeft = band->number(QStringLiteral("Left"));
  QTest::keyClick(canvas, Qt::Key_Right);
  EXPECT_EQ(band->number(QStringLiteral("Left")), bandLeft);
  QTest::keyClick(canvas, Qt::Key_Down);
  EXPECT_EQ(band->number(QStringLiteral("Top")), 8);

  // With nothing selected the arrows scroll the page as before.
  d_.select(nullptr);
  scroll->verticalScrollBar()->setValue(0);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  QTest::keyClick(canvas, Qt::Key_Down);
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
  d_.hide();
}

TEST_F(DesignerTest, NamesStayUniqueAndTheProgramsObjectsAskBeforeRenaming) {
  ReportObject* added = d_.addObject(QStringLiteral("TfrxMemoView"));
  ASSERT_TRUE(added);
  const QString name = added->name();
  struct Case {
    const char* wanted;
    bool ok;
  };
  for (const Case& c :
       {Case{"memo44", false}, Case{"2bad", false}, Case{"a b", false}, Case{"", false}, Case{"BatchText", true}}) {
    SCOPED_TRACE(c.wanted);
    errors_.clear();
    const QString before = d_.selected()->name();
    EXPECT_EQ(d_.renameSelected(QString::fromUtf8(c.wanted)), c.ok);
    EXPECT_EQ(d_.selected()->name(), c.ok ? QString::fromUtf8(c.wanted) : before);
    EXPECT_EQ(errors_.isEmpty(), c.ok);
  }
  EXPECT_TRUE(questions_.isEmpty());  // not one of the program's objects: no question

  // One the program fills: asked first; no keeps the name, yes renames.
  d_.select(d_.reportTemplate().findObject(QStringLiteral("zhubo1")));
  ASSERT_TRUE(d_.selected());
  answer_ = false;
  EXPECT_FALSE(d_.renameSelected(QStringLiteral("Dominant")));
  EXPECT_EQ(questions_.size(), 1);
  EXPECT_TRUE(d_.reportTemplate().findObject(QStringLiteral("zhubo1")));
  EXPECT_FALSE(d_.deleteSelected());
  EXPECT_TRUE(d_.reportTemplate().findObject(QStringLiteral("zhubo1")));
  answer_ = true;
  EXPECT_TRUE(d_.renameSelected(QStringLiteral("Dominant")));
  EXPECT_FALSE(d_.reportTemplate().findObject(QStringLiteral("zhubo1")));
  d_.undo();
  EXPECT_TRUE(d_.reportTemplate().findObject(QStringLiteral("zhubo1")));
  EXPECT_EQ(d_.selected()->name(), QStringLiteral("zhubo1"));
}

TEST_F(DesignerTest, AddsEveryObjectKindAndAddsAndRemovesBands) {
  ReportObject* page = d_.currentPage();
  ASSERT_TRUE(page);
  const std::size_t bands = page->children().size();
  ReportObject* band = d_.addBand(QStringLiteral("TfrxReportSummary"));
  ASSERT_TRUE(band);
  EXPECT_EQ(page->children().size(), bands + 1);
  EXPECT_EQ(band->name(), QStringLiteral("ReportSummary1"));
  // Every kind the tool bar offers goes into the selected band and is drawn there.
  const char* kinds[] = {"Memo", "Picture", "Line", "Shape", "Chart", "BarCode", "CheckBox", "Rich"};
  for (const char* k : kinds) {
    d_.select(band);
    QAction* a = d_.action(QStringLiteral("action") + QString::fromLatin1(k));
    ASSERT_TRUE(a) << k;
    a->trigger();
    ASSERT_TRUE(d_.selected()) << k;
    EXPECT_EQ(d_.selected()->parent(), band) << k;
  }
  EXPECT_EQ(band->children().size(), std::size(kinds));
  // Each new view found a place of its own: none lies on another (the band grew where it had no room).
  auto rectOf = [](const ReportObject& o) {
    return QRectF(o.number(QStringLiteral("Left")), o.number(QStringLiteral("Top")),
                  std::max(1.0, o.number(QStringLiteral("Width"))), std::max(1.0, o.number(QStringLiteral("Height"))));
  };
  for (std::size_t i = 0; i < band->children().size(); ++i)
    for (std::size_t j = i + 1; j < band->children().size(); ++j)
      EXPECT_FALSE(rectOf(*band->children()[i]).intersects(rectOf(*band->children()[j])))
          << band->children()[i]->name().toStdString() << " on " << band->children()[j]->name().toStdString();
  for (const auto& c : band->children())
    EXPECT_LE(rectOf(*c).bottom(), band->number(QStringLiteral("Height")) + 1e-9) << c->name().toStdString();
  // A rich view's text is edited without its formatting, which stays.
  ReportObject* rich = d_.selected();
  ASSERT_EQ(rich->className(), QStringLiteral("TfrxRichView"));
  ASSERT_TRUE(d_.setSelectedProperty(QStringLiteral("Text"), QStringLiteral("第一行\nsecond")));
  const RichText rt = ParseRtf(RtfOf(*rich));
  ASSERT_EQ(rt.size(), 2u);
  EXPECT_EQ(rt[0].runs.at(0).text, QStringLiteral("第一行"));
  EXPECT_TRUE(rt[1].runs.at(0).bold);
  // Stored as the format stores it: the "RichEdit" entry (08 'RichEdit'), binary (0A), its 32-bit length, the RTF
  // and a NUL.
  const QByteArray stored = QByteArray::fromHex(rich->property(QStringLiteral("PropData")).toLatin1());
  EXPECT_FALSE(rich->hasProperty(QStringLiteral("RichEdit.PropData")));
  ASSERT_GT(stored.size(), 14);
  EXPECT_EQ(stored.left(10), QByteArray("\x08RichEdit\x0A"));
  const quint32 length = static_cast<unsigned char>(stored[10]) | static_cast<unsigned char>(stored[11]) << 8 |
                         static_cast<unsigned char>(stored[12]) << 16 |
                         static_cast<quint32>(static_cast<unsigned char>(stored[13])) << 24;
  EXPECT_EQ(length, static_cast<quint32>(stored.size() - 14));
  EXPECT_TRUE(stored.mid(14).startsWith("{\\rtf1"));
  EXPECT_EQ(stored.back(), '\0');
  ASSERT_TRUE(d_.saveAs(Path("rich.fr3")));
  EXPECT_TRUE(ReadAll(Path("rich.fr3")).contains("PropData=\"0852696368456469740A"));
  const PreparedReport r = LayOutReport(d_.reportTemplate());
  int drawn = 0;
  for (const PreparedPage& p : r.pages)
    for (const PreparedItem& it : p.items)
      if (it.bandName == u"ReportSummary1") ++drawn;
  EXPECT_GE(drawn, static_cast<int>(std::size(kinds)));
  // The canvas paints the page without trouble.
  QImage shot(d_.canvas()->sizeHint(), QImage::Format_RGB32);
  d_.canvas()->render(&shot);
  EXPECT_FALSE(shot.isNull());

  d_.select(band);
  ASSERT_TRUE(d_.deleteSelected());
  EXPECT_EQ(page->children().size(), bands);
  d_.undo();
  ASSERT_TRUE(d_.reportTemplate().findObject(QStringLiteral("ReportSummary1")));
  EXPECT_EQ(d_.reportTemplate().findObject(QStringLiteral("ReportSummary1"))->children().size(), std::size(kinds));
}

TEST_F(DesignerTest, PreviewEditingCommandOpensTheDesignerAndTheTemplateFileNeverTakesTheFilledValues) {
  ReportDocument doc;
  ASSERT_TRUE(doc.loadFromFile(copy_));
  ReportInputs in;
  in.identification.xinghao = "UNIQUE-MODEL-77";
  FillReport(doc, in, true);
  ASSERT_EQ(doc.findObject(QStringLiteral("Memo44"))->text(), QStringLiteral("产品型号:UNIQUE-MODEL-77"));
  bool opened = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* designer = qobject_cast<DesignerWindow*>(w); designer && designer->isVisible()) {
        opened = true;
        designer->addObject(QStringLiteral("TfrxCheckBoxView"));
        designer->accept();  // asks to save the change: yes
      }
  });
  // The real designer's own question boxes: the save question answered by the box's default key.
  int asked = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->button(QMessageBox::Yes)) {
        ++asked;
        box->button(QMessageBox::Yes)->click();
      }
  });
  answer.start(20);
  EXPECT_TRUE(DesignReport(doc, copy_, in, true, nullptr));
  answer.stop();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(opened);
  // The document has the edit and is filled again; the file has the edit and none of the LED's values.
  EXPECT_TRUE(doc.findObject(QStringLiteral("CheckBox1")));
  EXPECT_EQ(doc.findObject(QStringLiteral("Memo44"))->text(), QStringLiteral("产品型号:UNIQUE-MODEL-77"));
  const QByteArray file = ReadAll(copy_);
  EXPECT_TRUE(file.contains("CheckBox1"));
  EXPECT_FALSE(file.contains("UNIQUE-MODEL-77"));
}

}  // namespace
}  // namespace kqb::ui::report
