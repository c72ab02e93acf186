// Every settings dialog confirmed without a change, through the main window's commands of the whole program (the
// station object as the program builds it, offscreen, with no device on any port), on stations of every shape:
// the demo station, a single and a double station, an ultraviolet one and a white one graded by the rule table.
// Each dialog's untouched OK must leave every file of the station folder as it was, byte for byte (the log folder
// aside: it is the program's diary). The files hold what other programs and older versions write: limits with
// more decimals than a box shows, flags stored as 2, a count that is not rows x columns, keys in other case, keys
// left out, a text with a byte the code page does not define.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine/config.h"
#include "app/engine/measurement_job.h"
#include "app/ui/main/main_window.h"
#include "app/ui/main/station.h"
#include "app/ui/main/window_set.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace kqb::ui {
namespace {

[[maybe_unused]] ::testing::Environment* const kReleaseInputDevices =
    ::testing::AddGlobalTestEnvironment(new ReleaseInputDevices);

// A station folder: file name -> contents (UTF-8 here; the ini file and the rule table go to disk as GBK).
struct Shape {
  const char* name;
  std::map<std::string, std::string> files;
  bool fromDemo = false;  // the demo station's own folder, as scripts/demo lays it out
};

// Limits with more decimals than the boxes show, judge flags stored as 2, a current with a fraction.
const char* const kCommonDian =
    "sewen=2580.5\r\nsewen2=6500.25\r\nciexmin=0.45675\r\nciexmax=0.5\r\ncieymin=0.3\r\ncieymax=0.41234\r\n"
    "ldlmin=0.05\r\nldlmax=10\r\nlmmin=1.23456\r\nlmmax=1000\r\nramin=80.25\r\nramax=100\r\noffr9=0.5\r\n"
    "offsetzhu=0.25\r\noffsetlm=1.0005\r\noffsetx=0.00012\r\nifsewen=2\r\nifra=1\r\niflm=2\r\nifldl=2\r\n"
    "showmoshi=1\r\njifentime=50\r\njifen_max=2000\r\nAVG=1\r\ndianyuan=1\r\ntestdl=20.5\r\nfdy=5\r\nxianya=30\r\n"
    "gtlmin=0\r\ntempsrc=0\r\npowermin=40\r\npowermax=60\r\nguangputype=2\r\n";

const char* const kSortSections =
    "[FENXUAN]\r\nVfmin=2.905\r\nvfmax=3.5\r\nvfbin=80\r\n"
    "[SortVF]\r\nV1=   1.905,    3.05,\r\nV2=    3.05,    3.30,\r\n"
    "[Sortlm]\r\nL1= 1.23456,  20.000,\r\n"
    "[SortTc]\r\nT27=  2580.5,    2870,\r\nT30=    2870,    3220,\r\n"
    "[SortRa]\r\nR1=    80.0,    80.5,\r\nR2=    80.5,   81.25,\r\n"
    "[Substandard]\r\nVf=71\r\nΦv=72\r\nX,Y=73\r\nλd=74\r\nλp=75\r\nTc=76\r\nIr=77\r\nother=78\r\nRa=79\r\n";

std::string Positions(const char* section, int n) {
  std::string s = std::string("[") + section + "]\r\n";
  for (int i = 1; i <= n; ++i)
    s += "D" + std::to_string(i) + "=" + std::to_string(i) + "\r\nD_" + std::to_string(i) + "=" + std::to_string(i) +
         "\r\n";
  return s;
}

// The rule table of a white station in manual mode: Ra limits with halves and quarters.
const char* const kRuleTable =
    ",BIN NO.,,,VF(v),,Φv(lm),,\"X,Y\",,,,,,,,,,,,λd(nm),,λp(nm),,Tc(k),,Ra,\r\n"
    ",NO.,BIN,NAME,MIN,MAX,MIN,MAX,X0,Y0,X1,Y1,X2,Y2,X3,Y3,X4,Y4,X5,Y5,MIN,MAX,MIN,MAX,MIN,MAX,MIN,MAX\r\n"
    "1,1,1,A,2.905,3.5,,,,,,,,,,,,,,,,,,,2580.5,2870,80.0,80.5\r\n"
    "2,2,2,B,2.905,3.5,,,,,,,,,,,,,,,,,,,2870,3220,80.5,81.25\r\n";

std::vector<Shape> Shapes() {
  // One station of 16 positions; the deputy's layout keys are left out, the model holds a byte GBK does not define.
  const std::string single = std::string("[ComPort]\r\nPort2=1\r\n[Other]\r\nShiJian=30\r\nLanguage=Chinese\r\n") +
                             "[Testsign]\r\nxinghao=Mod\xff"
                             "1\r\nchangshang=厂\r\n[Dian]\r\nzhu=16\r\nfu=0\r\n"
                             "gongwei=单\r\ntestrow=2\r\ntestnum=8\r\nzuhe=2\r\nledtype=1\r\n" +
                             kCommonDian + kSortSections + Positions("主", 16);
  // Two stations of one cable each, sections and keys in lower case.
  const std::string twin = std::string("[ComPort]\r\nPort2=1\r\n[other]\r\nShiJian=30\r\n") +
                           "[dian]\r\nzhu=20\r\nfu=20\r\ngongwei=双\r\nnum1=0\r\ntestrow=2\r\ntestnum=10\r\n"
                           "testrow1=2\r\ntestnum1=10\r\nzuhe=2\r\nledtype=1\r\n" +
                           kCommonDian + kSortSections + Positions("主", 20) + Positions("副", 20);
  // Ultraviolet LEDs sorted by wavelength, a reject section that names only two bins, no lighting order.
  const std::string uv =
      std::string("[ComPort]\r\nPort2=1\r\n[Other]\r\nShiJian=30\r\n") +
      "[Dian]\r\nzhu=20\r\nfu=0\r\ngongwei=单\r\ntestrow=2\r\ntestnum=10\r\nzuhe=2\r\nledtype=3\r\n" + kCommonDian +
      "[Sortzb]\r\nW1=  365.25,   370.0,\r\nW2=   370.0,   375.0,\r\n"
      "[Sortfb]\r\nP1=   365.0,  370.05,\r\n[Substandard]\r\nλd=74\r\nother=78\r\n";
  // White LEDs graded by the rule table, six-corner XY bins, a deputy count that is not rows x columns.
  const std::string white = std::string("[ComPort]\r\nPort2=1\r\n[Other]\r\nShiJian=30\r\n") +
                            "[Dian]\r\nzhu=20\r\nfu=20\r\ngongwei=双\r\nnum1=20\r\ntestrow=2\r\ntestnum=10\r\n"
                            "zuhe=1\r\nledtype=1\r\ntempdb=2\r\nbj1=1\r\nbj5=1\r\nbj7=1\r\n" +
                            kCommonDian + kSortSections +
                            "[SortXY]\r\nA1=0.45675,  0.4100,  0.4600,  0.4100,  0.4600,  0.4200,  0.4500,  "
                            "0.4200,  0.4500,  0.4150,  0.4560,  0.4150,\r\n";
  return {
      {"demo", {}, true},
      {"single", {{"KQB7100.ini", single}}},
      {"double", {{"KQB7100.ini", twin}}},
      {"ultraviolet", {{"KQB7100.ini", uv}}},
      {"white", {{"KQB7100.ini", white}, {"sdfenxuan.csv", kRuleTable}}},
  };
}

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name << " station"; }

// One dialog: the main window's command that opens it and what the operator presses in it (nothing typed).
struct Dialog {
  const char* name;
  const char* command;
  std::function<void(AppForms&)> ok;  // run while the dialog is shown; empty: shown and closed
};

QPushButton* Button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

std::vector<Dialog> Dialogs() {
  return {
      {"test settings OK", "acttestset", [](AppForms& f) { Button(f.testSettings, "BitBtn1")->click(); }},
      {"test conditions OK", "Button11", [](AppForms& f) { Button(f.testConditions, "Button1")->click(); }},
      {"lighting order OK", "dxBarLargeButton25", [](AppForms& f) { Button(f.lightingOrder, "RzButton3")->click(); }},
      {"identification OK", "N12", [](AppForms& f) { Button(f.identification, "Button1")->click(); }},
      {"sorting editor shown", "dxBarLargeButton12", {}},
      {"sorting editor save and refresh", "dxBarLargeButton12", [](AppForms& f) { f.sortingEditor->btncloseClick(); }},
      {"sorting editor save", "dxBarLargeButton12", [](AppForms& f) { f.sortingEditor->bitbtn6Click(); }},
      {"exchange format OK", "dxBarLargeButton12",
       [](AppForms& f) {
         f.exchangeFormat->show();
         QApplication::processEvents();
         f.exchangeFormat->Button1Click();
       }},
      {"grading dialog shown", "N7", {}},
  };
}

using Snapshot = std::map<std::string, std::string>;

Snapshot Files(const fs::path& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), dir).string();
    if (rel.rfind("log/", 0) == 0 || rel.rfind("com/", 0) == 0) continue;
    s[rel] = ReadFileBytes(e.path()).value_or("<unreadable>");
  }
  return s;
}

// The first line that differs, for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ga = static_cast<bool>(std::getline(ia, la)), gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return "same lines, other bytes";
    if (la != lb || ga != gb)
      return "line " + std::to_string(n) + ": \"" + GbkToUtf8(la) + "\" became \"" + GbkToUtf8(lb) + "\"";
  }
}

std::vector<std::string> Differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end()) out.push_back(name + " was removed");
    else if (it->second != bytes) out.push_back(name + " " + FirstDifference(bytes, it->second));
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) out.push_back(name + " was created");
  return out;
}

class UntouchedOk : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    EnsureQtApp();
    savedCwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kqb_untouched_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "com");
    const Shape& shape = GetParam();
    if (shape.fromDemo) {
      for (const auto& e : fs::directory_iterator(KQB_DEMO_DIR)) {
        const std::string n = e.path().filename().string();
        if (n != "README.md" && n.find("fixture") == std::string::npos) fs::copy_file(e.path(), dir_ / n);
      }
    }
    for (const auto& [name, text] : shape.files) std::ofstream(dir_ / name, std::ios::binary) << Utf8ToGbk(text);
    fs::current_path(dir_);
    SetAppPath(dir_);
    ::setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);  // no device on any port
    ConfigPara = TConfigPara{};
    PositionArrays = TPositionArrays{};
    TestBusy.store(0);
    station_ = std::make_unique<Station>();
    ASSERT_TRUE(station_->Start([](const QString&, const QString& t) { ADD_FAILURE() << t.toStdString(); }));
    ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 20000));
  }
  void TearDown() override {
    if (savedCwd_.empty()) return;
    WaitUntil([] { return !JobRunning(); }, 20000);
    station_.reset();
    fs::current_path(savedCwd_);
    ::unsetenv("KQB_COMDIR");
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }

  // Opens the dialog with its command, presses what the row names, answers every question with Yes and every
  // message with OK, and waits for the job the dialog started (if any) to end. The texts of the boxes shown.
  std::vector<std::string> Confirm(const Dialog& d) {
    std::vector<std::string> boxes;
    AppForms& forms = *station_->Forms();
    MainWindow::Prompts p;
    p.runDialog = [&](QDialog& dialog) {
      dialog.show();
      QApplication::processEvents();
      if (d.ok) d.ok(forms);
      QApplication::processEvents();
      if (forms.exchangeFormat->isVisible()) forms.exchangeFormat->done(QDialog::Accepted);
      if (dialog.isVisible()) dialog.done(QDialog::Rejected);
      return dialog.result();
    };
    forms.mainWindow->SetPrompts(p);
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        // The box's own button: the static boxes answer with the button that was clicked.
        QAbstractButton* b = box->button(QMessageBox::Yes);
        if (!b) b = box->button(QMessageBox::Ok);
        if (b) b->click();
        else box->done(QMessageBox::Ok);
      }
    });
    answer.start();
    forms.mainWindow->Command(QString::fromLatin1(d.command))->trigger();
    EXPECT_TRUE(WaitUntil([] { return !JobRunning(); }, 20000)) << d.name << ": the job it started did not end";
    WaitUntil([] { return false; }, 50);
    answer.stop();
    return boxes;
  }

  fs::path savedCwd_, dir_;
  std::unique_ptr<Station> station_;
};

TEST_P(UntouchedOk, EveryDialogConfirmedWithoutAChangeLeavesEveryFileAsItWas) {
  for (const Dialog& d : Dialogs()) {
    const Snapshot before = Files(dir_);
    const std::vector<std::string> boxes = Confirm(d);
    const std::vector<std::string> changed = Differences(before, Files(dir_));
    std::string shown;
    for (const std::string& b : boxes) shown += " \"" + b + "\"";
    EXPECT_TRUE(changed.empty()) << d.name << " changed: " << changed.front()
                                 << (changed.size() > 1 ? " (and " + std::to_string(changed.size() - 1) + " more)"
                                                        : std::string())
                                 << "; boxes:" << shown;
  }
}

std::string ShapeName(const ::testing::TestParamInfo<Shape>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EachStationShape, UntouchedOk, ::testing::ValuesIn(Shapes()), ShapeName);

}  // namespace
}  // namespace kqb::ui
