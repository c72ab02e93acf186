#include "app/ui/main/window_set.h"

namespace kqb::ui {

void CreateForms(AppForms& f, const std::function<void(QObject*)>& created) {
  f.mainWindow = new MainWindow(nullptr);
  if (created) created(f.mainWindow);
  f.report = new ReportModule(nullptr);
  if (created) created(f.report);
  f.fluxCalibration = new FluxCalibrationDialog(nullptr);
  if (created) created(f.fluxCalibration);
  f.testSettings = new TestSettingsDialog(nullptr);
  if (created) created(f.testSettings);
  f.sortingEditor = new SortingEditor(nullptr);
  if (created) created(f.sortingEditor);
  f.grading = new GradingDialog(nullptr);
  if (created) created(f.grading);
  f.testConditions = new TestConditionsDialog(nullptr);
  if (created) created(f.testConditions);
  f.secondScreen = new SecondScreenWindow(nullptr);
  if (created) created(f.secondScreen);
  f.colourCalibration = new ColourCalibrationDialog(nullptr);
  if (created) created(f.colourCalibration);
  f.raFactor = new RaFactorDialog(nullptr);
  if (created) created(f.raFactor);
  f.stationMaps = new StationMapsWindow(nullptr);
  if (created) created(f.stationMaps);
  f.about = new AboutBox(nullptr);
  if (created) created(f.about);
  f.identification = new IdentificationDialog(nullptr);
  if (created) created(f.identification);
  f.targetBinEditor = new TargetBinEditor(nullptr);
  if (created) created(f.targetBinEditor);
  f.databaseBins = new DatabaseBinsDialog(nullptr);
  if (created) created(f.databaseBins);
  f.integrationTime = new IntegrationTimeWindow(nullptr);
  if (created) created(f.integrationTime);
  f.lightingOrder = new LightingOrderDialog(nullptr);
  if (created) created(f.lightingOrder);
  f.exchangeFormat = new ExchangeFormatDialog(nullptr);
  if (created) created(f.exchangeFormat);
  f.positionFlux = new PositionFluxDialog(nullptr);
  if (created) created(f.positionFlux);
  f.opticalPower = new OpticalPowerDialog(nullptr);
  if (created) created(f.opticalPower);
  f.testTypeName = new TestTypeNameDialog(nullptr);
  if (created) created(f.testTypeName);
}

AppForms::~AppForms() {
  delete testTypeName;
  delete opticalPower;
  delete positionFlux;
  delete exchangeFormat;
  delete lightingOrder;
  delete integrationTime;
  delete databaseBins;
  delete targetBinEditor;
  delete identification;
  delete about;
  delete stationMaps;
  delete raFactor;
  delete colourCalibration;
  delete secondScreen;
  delete testConditions;
  delete grading;
  delete sortingEditor;
  delete testSettings;
  delete fluxCalibration;
  delete report;
  delete mainWindow;
}

}  // namespace kqb::ui
