// Every window of the station program on a 1366 x 768 station display with its task bar, in both languages:
// each opens whole at its default size, its texts are readable (no font below 8 pt, no caption cut), and in
// English no Chinese text is left where the language table has an English one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/ui/common/wrapping_button.h"
#include "app/ui/main/station.h"
#include "app/ui/report/designer_window.h"
#include "app/ui/report/preview_window.h"
#include "app/ui/tests/qt_app.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

namespace fs = std::filesystem;

// The screen a window must fit: 1366 x 768 less a task bar (740), less the title bar the window manager adds.
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 740;
constexpr int kTitleBar = 30;

bool HasChinese(const QString& s) {
  for (QChar c : s) {
    if (c.unicode() >= 0x3400 && c.unicode() <= 0x9fff) return true;
  }
  return false;
}

// A caption as the table holds it: without its accelerator, a function-key suffix and leading blanks.
QString Plain(QString s) {
  s.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  s.remove(QLatin1Char('&'));
  s.remove(QRegularExpression(QStringLiteral("\\(F[0-9]\\)$")));
  return s.trimmed();
}

// The texts a widget shows, with what kind of text each is.
QStringList ShownTexts(QWidget* w) {
  QStringList out;
  if (w->isWindow()) out << w->windowTitle();
  if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
  if (auto* t = qobject_cast<QToolButton*>(w); t && t->toolButtonStyle() == Qt::ToolButtonIconOnly) {
    // a picture only: its caption is the hint
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    out << b->text();
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) out << g->title();
  if (auto* t = qobject_cast<QTabBar*>(w)) {
    for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
  }
  if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
    for (int i = 0; i < tree->columnCount(); ++i)
      if (!tree->isColumnHidden(i) && tree->columnWidth(i) > 0) out << tree->headerItem()->text(i);
  }
  if (auto* mw = qobject_cast<QMainWindow*>(w)) {
    for (QAction* a : mw->menuBar()->actions()) {
      out << a->text();
      if (a->menu())
        for (QAction* s : a->menu()->actions()) out << s->text();
    }
  }
  out.removeAll(QString());
  return out;
}

// Whether w and every parent up to the window are shown, and w is not content scrolled inside a view.
bool ShownInWindow(QWidget* w) {
  for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
    if (!p->isVisible()) return false;
  }
  return true;
}
bool InsideScrolledView(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) return true;
  }
  return false;
}

// The widest line of a text.
int Widest(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

// A push button's caption as drawn: broken onto lines when the button wraps it, without the accelerator mark.
QString ShownCaption(const QPushButton* b) {
  if (auto* w = dynamic_cast<const WrappingPushButton*>(b)) return Plain(w->ShownText());
  return Plain(b->text());
}

double PointSize(const QWidget* w) {
  const QFont f = w->font();
  if (f.pointSizeF() > 0) return f.pointSizeF();
  return f.pixelSize() * 72.0 / w->logicalDpiY();
}

bool KeepsFormTexts(const QWidget* window) {
  static const QStringList kept{QStringLiteral("frmdaba"), QStringLiteral("frmfenxuan"), QStringLiteral("frmabout")};
  return kept.contains(window->objectName());
}

// Texts of the Chinese table whose English text differs: none may stand in an English window.
std::set<QString> ChineseTableTexts() {
  std::set<QString> out;
  for (const TLanguageSlot& s : LanguageSlots()) {
    const QString zh = Plain(QString::fromUtf8(s.chinese)), en = Plain(QString::fromUtf8(s.english));
    if (zh != en && HasChinese(zh)) out.insert(zh);
  }
  return out;
}

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    savedApp_ = AppPath();
    savedCwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kqb_screens_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "com");
    fs::current_path(dir_);
    setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);  // no serial port: the port search ends at once
  }
  void TearDown() override {
    fs::current_path(savedCwd_);
    SetAppPath(savedApp_);
    fs::remove_all(dir_);
  }

  // Every window the program shows, its preview and designer included (the integration-time window is never shown).
  std::vector<QWidget*> Windows(AppForms* f) {
    std::vector<QWidget*> out{f->mainWindow,      f->fluxCalibration, f->testSettings,  f->sortingEditor,
                              f->grading,         f->testConditions,  f->secondScreen,  f->colourCalibration,
                              f->raFactor,        f->stationMaps,     f->about,         f->identification,
                              f->targetBinEditor, f->databaseBins,    f->lightingOrder, f->exchangeFormat,
                              f->positionFlux,    f->opticalPower,    f->testTypeName};
    // The report command makes its preview and designer when it needs them, in the language then in use.
    report::SetPreviewLanguage(ConfigPara.Language != "English");  // as the report command sets it
    preview_ = std::make_unique<report::PreviewWindow>();
    designer_ = std::make_unique<report::DesignerWindow>();
    out.push_back(preview_.get());
    out.push_back(designer_.get());
    return out;
  }

  // Shows w as the program does (modal dialogs open without blocking here), runs check on it, hides it again.
  void Open(QWidget* w, const std::function<void(QWidget*)>& check) {
    const bool wasShown = w->isVisible();
    w->show();
    WaitUntil([] { return false; }, 30);
    if (const char* shots = std::getenv("KQB_SCREEN_SHOTS")) {
      fs::create_directories(shots);
      const QString name =
          QStringLiteral("%1/%2-%3.png")
              .arg(QString::fromLocal8Bit(shots), w->objectName(), QString::fromStdString(ConfigPara.Language));
      w->grab().save(name);
    }
    check(w);
    if (!wasShown) w->hide();
  }

  fs::path savedApp_, savedCwd_, dir_;
  std::unique_ptr<report::PreviewWindow> preview_;
  std::unique_ptr<report::DesignerWindow> designer_;
};

TEST_F(ScreensTest, EveryWindowOpensWholeAndReadableOnAStationScreenInBothLanguages) {
  ConfigPara.Port2 = 1;  // a serial spectrometer: the show opens no device
  Station station;
  ASSERT_TRUE(station.Start([](const QString&, const QString&) {}));
  AppForms* f = station.Forms();
  const std::set<QString> chineseTexts = ChineseTableTexts();

  for (const char* language : {"Chinese", "English"}) {
    const bool english = std::string(language) == "English";
    f->mainWindow->Command(english ? QStringLiteral("dxBarButton47") : QStringLiteral("dxBarButton46"))->trigger();
    for (QWidget* w : Windows(f)) {
      Open(w, [&](QWidget* win) {
        const std::string what = win->objectName().toStdString() + " (" + language + ")";
        EXPECT_LE(win->width(), kScreenWidth) << what;
        EXPECT_LE(win->height() + kTitleBar, kScreenHeight) << what << " is " << win->width() << " x " << win->height();
        const QRect whole = win->rect();
        for (QWidget* c : win->findChildren<QWidget*>()) {
          if (!ShownInWindow(c) || InsideScrolledView(c) || qobject_cast<QMenu*>(c)) continue;
          const std::string child = what + ": " + c->objectName().toStdString() + " " + c->metaObject()->className() +
                                    " \"" + ShownTexts(c).join(QLatin1Char('|')).toStdString() + "\"";
          EXPECT_TRUE(whole.contains(QRect(c->mapTo(win, QPoint(0, 0)), c->size()))) << child << " lies outside";
          if (auto* h = qobject_cast<QHeaderView*>(c); h && h->orientation() == Qt::Horizontal && h->model()) {
            for (int i = 0; i < h->count(); ++i) {
              const QString title = h->model()->headerData(i, Qt::Horizontal).toString();
              if (h->isSectionHidden(i) || h->sectionSize(i) == 0 || title.isEmpty()) continue;
              EXPECT_LE(h->fontMetrics().horizontalAdvance(title) + 6, h->sectionSize(i))
                  << what << ": column \"" << title.toStdString() << "\" is cut";
            }
            // A view of three columns or fewer shows them all without scrolling.
            if (h->count() <= 3) {
              EXPECT_LE(h->length(), h->width() + 1) << what << ": a column lies outside the view";
            }
          }
          if (ShownTexts(c).isEmpty()) continue;
          EXPECT_GE(PointSize(c), 8.0) << child;
          // A caption on one line is not cut.
          if (auto* l = qobject_cast<QLabel*>(c);
              l && !l->wordWrap() && l->pixmap().isNull() && !l->text().contains('<')) {
            EXPECT_LE(Widest(l->fontMetrics(), l->text()), l->contentsRect().width() + 1) << child << " is cut";
          }
          if (auto* b = qobject_cast<QPushButton*>(c)) {
            EXPECT_LE(Widest(b->fontMetrics(), ShownCaption(b)) + 8, b->width()) << child << " is cut";
          }
          if (auto* b = qobject_cast<QCheckBox*>(c)) {
            EXPECT_LE(b->sizeHint().width(), b->width()) << child << " is cut";
          }
          if (auto* b = qobject_cast<QRadioButton*>(c)) {
            EXPECT_LE(b->sizeHint().width(), b->width()) << child << " is cut";
          }
          if (english) {
            for (const QString& text : ShownTexts(c)) {
              EXPECT_EQ(chineseTexts.count(Plain(text)), 0u) << child << ": Chinese text of the table";
              // Beyond the table, no Chinese at all, but in the windows that keep their form's texts (the two
              // database dialogs no command opens, the bilingual about box) and the status a job left.
              if (!KeepsFormTexts(win) && c->objectName() != QStringLiteral("Label129")) {
                EXPECT_FALSE(HasChinese(text)) << child << ": Chinese in English";
              }
            }
          }
        }
        if (english) {
          for (const QString& text : ShownTexts(win)) {
            EXPECT_EQ(chineseTexts.count(Plain(text)), 0u) << what << ": \"" << text.toStdString() << "\"";
            if (!KeepsFormTexts(win)) {
              EXPECT_FALSE(HasChinese(text)) << what << ": \"" << text.toStdString() << "\"";
            }
          }
        }
      });
    }
  }
  f->mainWindow->Command(QStringLiteral("dxBarButton46"))->trigger();
  report::SetPreviewLanguage(true);
}

// The toolkit's own texts follow the language: in Chinese the standard buttons of a question ("确认删除？") and
// the file dialog speak Chinese, in English English.
TEST_F(ScreensTest, TheToolkitsOwnButtonsAndDialogsSpeakTheProgramsLanguage) {
  ConfigPara.Port2 = 1;
  Station station;
  ASSERT_TRUE(station.Start([](const QString&, const QString&) {}));
  AppForms* f = station.Forms();
  auto yesNo = [] {
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确认删除？"),
                    QMessageBox::Yes | QMessageBox::No);
    return Plain(box.button(QMessageBox::Yes)->text()) + QLatin1Char('|') + Plain(box.button(QMessageBox::No)->text());
  };
  f->mainWindow->Command(QStringLiteral("dxBarButton46"))->trigger();
  EXPECT_EQ(yesNo(), QStringLiteral("是|否"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("打开(&O)"));
  f->mainWindow->Command(QStringLiteral("dxBarButton47"))->trigger();
  EXPECT_EQ(yesNo(), QStringLiteral("Yes|No"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Open"));
  f->mainWindow->Command(QStringLiteral("dxBarButton46"))->trigger();
}

}  // namespace
}  // namespace kqb::ui
