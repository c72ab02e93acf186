// Every window of the station program. All are created at start, in the program's order, and live until it ends.
#pragma once
#include <functional>

#include "app/ui/frm_main.h"
#include "app/ui/frm_report.h"
#include "app/ui/frm_guangdb.h"
#include "app/ui/frm_testset.h"
#include "app/ui/frm_csedit.h"
#include "app/ui/frm_fenji.h"
#include "app/ui/form2.h"
#include "app/ui/frm_screen1.h"
#include "app/ui/frm_guangpu.h"
#include "app/ui/form1.h"
#include "app/ui/frm_listview.h"
#include "app/ui/frm_about.h"
#include "app/ui/frm_biaoshi.h"
#include "app/ui/frm_daba.h"
#include "app/ui/frm_fenxuan.h"
#include "app/ui/form3.h"
#include "app/ui/frm_tiaoxu.h"
#include "app/ui/form5.h"
#include "app/ui/frm_lm.h"
#include "app/ui/frm_ggl.h"
#include "app/ui/frm_testtype.h"

namespace kqb::ui {

struct AppForms {
  TfrmMain* frmMain = nullptr;
  Tfrmreport* frmreport = nullptr;
  Tfrmguangdb* frmguangdb = nullptr;
  Ttestset* testset = nullptr;
  Tfrmcsedit* frmcsedit = nullptr;
  Tfrmfenji* frmfenji = nullptr;
  TForm2* Form2 = nullptr;
  Tscreen1* screen1 = nullptr;
  Tfrmguangpu* frmguangpu = nullptr;
  TForm1* Form1 = nullptr;
  Tfrm_listview* frm_listview = nullptr;
  Tfrmabout* frmabout = nullptr;
  Tfrmbiaoshi* frmbiaoshi = nullptr;
  Tfrmdaba* frmdaba = nullptr;
  Tfrmfenxuan* frmfenxuan = nullptr;
  TForm3* Form3 = nullptr;
  Tfrmtiaoxu* frmtiaoxu = nullptr;
  TForm5* Form5 = nullptr;
  Tfrm_lm* frm_lm = nullptr;
  Tfrmggl* frmggl = nullptr;
  Tfrmtesttype* frmtesttype = nullptr;

  AppForms() = default;
  AppForms(const AppForms&) = delete;
  AppForms& operator=(const AppForms&) = delete;
  ~AppForms();  // deletes in reverse order of creation
};

// Creates the windows in order: the main window first (the application's main form), the about box included.
// Nothing is shown. created, when given, sees each object right after its creation.
void CreateForms(AppForms& f, const std::function<void(QObject*)>& created = {});

}  // namespace kqb::ui
