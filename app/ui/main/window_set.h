// Every window of the station program. All are created at start, in the program's order, and live until it ends.
#pragma once
#include <functional>

#include "app/ui/calibration/colour_calibration_dialog.h"
#include "app/ui/calibration/flux_calibration_dialog.h"
#include "app/ui/calibration/optical_power_dialog.h"
#include "app/ui/calibration/position_flux_dialog.h"
#include "app/ui/calibration/ra_factor_dialog.h"
#include "app/ui/main/main_window.h"
#include "app/ui/main/second_screen.h"
#include "app/ui/main/station_maps_window.h"
#include "app/ui/report/about_box.h"
#include "app/ui/report/identification_dialog.h"
#include "app/ui/report/report_module.h"
#include "app/ui/settings/integration_time_window.h"
#include "app/ui/settings/lighting_order_dialog.h"
#include "app/ui/settings/measurement_conditions_dialog.h"
#include "app/ui/settings/measurement_settings_dialog.h"
#include "app/ui/settings/product_type_name_dialog.h"
#include "app/ui/sorting/database_bins_dialog.h"
#include "app/ui/sorting/exchange_format_dialog.h"
#include "app/ui/sorting/grading_dialog.h"
#include "app/ui/sorting/sorting_editor.h"
#include "app/ui/sorting/target_bin_editor.h"

namespace kqb::ui {

struct AppForms {
  MainWindow* mainWindow = nullptr;
  ReportModule* report = nullptr;
  FluxCalibrationDialog* fluxCalibration = nullptr;
  TestSettingsDialog* testSettings = nullptr;
  SortingEditor* sortingEditor = nullptr;
  GradingDialog* grading = nullptr;
  TestConditionsDialog* testConditions = nullptr;
  SecondScreenWindow* secondScreen = nullptr;
  ColourCalibrationDialog* colourCalibration = nullptr;
  RaFactorDialog* raFactor = nullptr;
  StationMapsWindow* stationMaps = nullptr;
  AboutBox* about = nullptr;
  IdentificationDialog* identification = nullptr;
  TargetBinEditor* targetBinEditor = nullptr;
  DatabaseBinsDialog* databaseBins = nullptr;
  IntegrationTimeWindow* integrationTime = nullptr;
  LightingOrderDialog* lightingOrder = nullptr;
  ExchangeFormatDialog* exchangeFormat = nullptr;
  PositionFluxDialog* positionFlux = nullptr;
  OpticalPowerDialog* opticalPower = nullptr;
  TestTypeNameDialog* testTypeName = nullptr;

  AppForms() = default;
  AppForms(const AppForms&) = delete;
  AppForms& operator=(const AppForms&) = delete;
  ~AppForms();  // deletes in reverse order of creation
};

// Creates the windows in order: the main window first (the application's main form), the about box included.
// Nothing is shown. created, when given, sees each object right after its creation.
void CreateForms(AppForms& f, const std::function<void(QObject*)>& created = {});

}  // namespace kqb::ui
