#include "app/ui/forms.h"

namespace kqb::ui {

void CreateForms(AppForms& f, const std::function<void(QObject*)>& created) {
  f.frmMain = new TfrmMain(nullptr);
  if (created) created(f.frmMain);
  f.frmreport = new Tfrmreport(nullptr);
  if (created) created(f.frmreport);
  f.frmguangdb = new Tfrmguangdb(nullptr);
  if (created) created(f.frmguangdb);
  f.testset = new Ttestset(nullptr);
  if (created) created(f.testset);
  f.frmcsedit = new Tfrmcsedit(nullptr);
  if (created) created(f.frmcsedit);
  f.frmfenji = new Tfrmfenji(nullptr);
  if (created) created(f.frmfenji);
  f.Form2 = new TForm2(nullptr);
  if (created) created(f.Form2);
  f.screen1 = new Tscreen1(nullptr);
  if (created) created(f.screen1);
  f.frmguangpu = new Tfrmguangpu(nullptr);
  if (created) created(f.frmguangpu);
  f.Form1 = new TForm1(nullptr);
  if (created) created(f.Form1);
  f.frm_listview = new Tfrm_listview(nullptr);
  if (created) created(f.frm_listview);
  f.frmabout = new Tfrmabout(nullptr);
  if (created) created(f.frmabout);
  f.frmbiaoshi = new Tfrmbiaoshi(nullptr);
  if (created) created(f.frmbiaoshi);
  f.frmdaba = new Tfrmdaba(nullptr);
  if (created) created(f.frmdaba);
  f.frmfenxuan = new Tfrmfenxuan(nullptr);
  if (created) created(f.frmfenxuan);
  f.Form3 = new TForm3(nullptr);
  if (created) created(f.Form3);
  f.frmtiaoxu = new Tfrmtiaoxu(nullptr);
  if (created) created(f.frmtiaoxu);
  f.Form5 = new TForm5(nullptr);
  if (created) created(f.Form5);
  f.frm_lm = new Tfrm_lm(nullptr);
  if (created) created(f.frm_lm);
  f.frmggl = new Tfrmggl(nullptr);
  if (created) created(f.frmggl);
  f.frmtesttype = new Tfrmtesttype(nullptr);
  if (created) created(f.frmtesttype);
}

AppForms::~AppForms() {
  delete frmtesttype;
  delete frmggl;
  delete frm_lm;
  delete Form5;
  delete frmtiaoxu;
  delete Form3;
  delete frmfenxuan;
  delete frmdaba;
  delete frmbiaoshi;
  delete frmabout;
  delete frm_listview;
  delete Form1;
  delete frmguangpu;
  delete screen1;
  delete Form2;
  delete frmfenji;
  delete frmcsedit;
  delete testset;
  delete frmguangdb;
  delete frmreport;
  delete frmMain;
}

}  // namespace kqb::ui
