#include "app/ui/main/window_set.h"

namespace kqb::ui {

void CreateForms(AppForms& f, const std::function<void(QObject*)>& created) {
  f.frmMain = new MainWindow(nullptr);
  if (created) created(f.frmMain);
  f.frmreport = new ReportModule(nullptr);
  if (created) created(f.frmreport);
  f.frmguangdb = new FluxCalibrationDialog(nullptr);
  if (created) created(f.frmguangdb);
  f.testset = new TestSettingsDialog(nullptr);
  if (created) created(f.testset);
  f.frmcsedit = new SortingEditor(nullptr);
  if (created) created(f.frmcsedit);
  f.frmfenji = new GradingDialog(nullptr);
  if (created) created(f.frmfenji);
  f.Form2 = new TestConditionsDialog(nullptr);
  if (created) created(f.Form2);
  f.screen1 = new SecondScreenWindow(nullptr);
  if (created) created(f.screen1);
  f.frmguangpu = new ColourCalibrationDialog(nullptr);
  if (created) created(f.frmguangpu);
  f.Form1 = new RaFactorDialog(nullptr);
  if (created) created(f.Form1);
  f.frm_listview = new StationMapsWindow(nullptr);
  if (created) created(f.frm_listview);
  f.frmabout = new AboutBox(nullptr);
  if (created) created(f.frmabout);
  f.frmbiaoshi = new IdentificationDialog(nullptr);
  if (created) created(f.frmbiaoshi);
  f.frmdaba = new TargetBinEditor(nullptr);
  if (created) created(f.frmdaba);
  f.frmfenxuan = new DatabaseBinsDialog(nullptr);
  if (created) created(f.frmfenxuan);
  f.Form3 = new IntegrationTimeWindow(nullptr);
  if (created) created(f.Form3);
  f.frmtiaoxu = new LightingOrderDialog(nullptr);
  if (created) created(f.frmtiaoxu);
  f.Form5 = new ExchangeFormatDialog(nullptr);
  if (created) created(f.Form5);
  f.frm_lm = new PositionFluxDialog(nullptr);
  if (created) created(f.frm_lm);
  f.frmggl = new OpticalPowerDialog(nullptr);
  if (created) created(f.frmggl);
  f.frmtesttype = new TestTypeNameDialog(nullptr);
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
