// The language table: every user-interface text that changes with the language, in Chinese and English.
// Texts are UTF-8 here; they become GBK only where they reach a file.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace kqb {

struct TConfigPara;

class TLanguageSet {
 public:
  // A new table has every slot empty.
  void LoadChineseTexts();
  void LoadEnglishTexts();

  // Caption of every message box.
  std::string TextTip;

  // Start-up.
  std::string TextStartupError;

  // Measurement jobs and device routines.
  std::string TextSpectrumReadFailed;
  std::string TextSerialPortNotCreated;
  std::string TextSerialPortNotOpened;
  std::string TextSpectrometerCommunicationFailed;
  std::string TextSpectrometerCommunicationNormal;
  std::string TextBackgroundFailed;
  std::string TextSetSucceed;
  std::string TextResetSucceed;
  std::string TextResetFailed;
  std::string TextTesterConnected;
  std::string TextRelayConnected;
  std::string TextLumenCalibrationFailed;
  std::string TextLighteningFailed;
  std::string TextLumenCalibrationSucceed;
  std::string TextSpectrumCalibrationFailed;
  std::string TextSpectrometerTypeNotSupported;
  std::string TextCalibrationFinished;
  std::string TextCalibFailedAdjustTime;
  std::string TextCalibFailedNoFile;
  std::string TextCalibAbnormal;
  std::string TextCalibFailedLowEnergy;
  std::string TextTestIdle;
  std::string TextTestFailed;
  std::string TextFixtureOutTestFailed;
  std::string TextSortingTestFinished;
  std::string TextPhosphorSupplementTestFinished;
  std::string TextTestNumberMax1000;
  std::string TextSingleTestFinished;
  std::string TextSupplyNotAnswering;
  std::string TextSupplyReadsZero;
  std::string TextClosing;
  std::string TextTestStopped;             // a run ended by the stop/reset command
  std::string TextSpectrometerSilentStop;  // a run stopped after consecutive spectrometer failures
  // A run that ended with failed positions: end text, prefix, count, suffix, the last failure's text.
  std::string TextFailedCountPrefix;
  std::string TextFailedCountSuffix;
  std::string TextRelayNotFound;   // the port search found no relay board
  std::string TextTesterNotFound;  // the port search found no tester board

  // Test-settings and test-condition dialogs.
  std::string TextRestartSoftware;
  std::string TextEnergyLimitOrder;
  std::string TextColumnsMax20;
  std::string TextRowsMax17;
  std::string TextCctMaxBelowMin;
  std::string TextCieXMaxBelowMin;
  std::string TextCieYMaxBelowMin;
  std::string TextIrMaxBelowMin;
  std::string TextFluxMaxBelowMin;
  std::string TextRaMaxBelowMin;
  std::string TextR9MaxBelowMin;
  std::string TextPowerMaxBelowMin;
  std::string TextValueIncorrect;
  std::string TextFileNotExist;
  std::string TextTesting;
  std::string TextSerialPortOpenFail;
  std::string TextSerialPortOpenSuccessfully;

  // Calibration and lighting-order dialogs.
  std::string TextFileCorrupted;
  std::string TextFileUnmatched;
  std::string TextStdXYEmpty;
  std::string TextStdFluxEmpty;
  std::string TextLightPositionEmpty;
  std::string TextSaveSuccessfully;
  std::string TextSaveNameEmpty;
  std::string TextStationSetSucceed;
  std::string TextLEDPosition;
  std::string TextLighteningPosition;

  // Sorting-parameter editor.
  std::string TextConfirmChangeSorting;
  std::string TextUpdateParamsSuccess;
  std::string TextConfirmChangeParams;
  std::string TextParamsSaved;
  std::string TextSortParamsSaved;
  std::string TextParamsExported;
  std::string TextSortTableReadError;
  std::string TextParamsImported;

  // Automatic grading.
  std::string TextConfirmUpdateXYParams;
  std::string TextUpdateXYParamsSuccess;
  std::string TextEnterMinCount;
  std::string TextEmptyClassNote;
  std::string TextDeleteEmptyClassCaption;
  std::string TextEnterInteger0to100;
  std::string TextChooseParamsToDelete;
  std::string TextConfirmDeleteParams;
  std::string TextParamsDeleted;

  // Main window, flow lists and exports.
  std::string TextExportSuccess;
  std::string TextReportTemplateMissing;
  std::string TextSingleTest;
  std::string TextSortingTest;
  std::string TextPhosphorSupplementTest;
  std::string TextDelete;

  // Window captions applied by GetInterfaceIdentifier.
  std::string TextSaveTestType;
  std::string TextMainPort;
  std::string TextSpectrumPort;
  std::string TextIntegrationTimeMs;
  std::string TextSingleNumber;
  std::string TextCurrentMa;
  std::string TextReverseVoltageV;
  std::string TextContinuousTest;
  std::string TextIRTest;
  std::string TextSpectrumEnergyPercentage;
  std::string TextMemo;
  std::string TextPass;
  std::string TextTestValueLower;
  std::string TextTestValueHigher;
  std::string TextTestFailure;
  std::string TextSpectrumTest;
  std::string TextTestConditionSet;
  std::string TextSpectrumAnalysis;
  std::string TextSortingTable;
  std::string TextSpectrumChartTitle;
  std::string TextCIE1931EnlargedView;
  std::string TextPhosphorSupplementSet;
  std::string TextSortingSet;
  std::string TextIdentification;
  std::string TextTargetingSet;
  std::string TextPhosphorSupplementSortingDiagram;
  std::string TextDoubleScreenDisplay;
  std::string TextLumenCalibration;
  std::string TextSpectrumCalibration;
  std::string TextSaveMainSortingTable;
  std::string TextSaveDeputySortingTable;
  std::string TextOutputReport;
  std::string TextExit;
  std::string TextFile;
  std::string TextSet;
  std::string TextTest;
  std::string TextTools;
  std::string TextDeleteAll;
  std::string TextDeleteSelected;
  std::string TextStopRestoration;
  std::string TextCompanyName;
  std::string TextLighteningOrder;
  std::string TextRaCalibration;
  std::string TextWholeLineLumenCalibration;
  std::string TextSDCMStandard;
  std::string TextJudgeMode1;
  std::string TextJudgeMode2;
  std::string TextMinMaxMode;
  std::string TextStandardDeviationMode;
  std::string TextCCTMinMax;
  std::string TextCIEXMinMax;
  std::string TextCIEYMinMax;
  std::string TextRaMinMax;
  std::string TextIrMinMax;
  std::string TextFluxMinMax;
  std::string TextR9MinMax;
  std::string TextEfficiencyMinMax;
  std::string TextCCTStandardDeviation;
  std::string TextCIEXStandardDeviation;
  std::string TextCIEYStandardDeviation;
  std::string TextRaStandardDeviation;
  std::string TextIrStandardDeviation;
  std::string TextFluxStandardDeviation;
  std::string TextR9StandardDeviation;
  std::string TextEfficiencyStandardDeviation;
  std::string TextOffset;
  std::string TextFluxLm;
  std::string TextCIEX;
  std::string TextCIEY;
  std::string TextWdNm;
  std::string TextWpNm;
  std::string TextVF1V;
  std::string TextVF2V;
  std::string TextSpectrometerType;
  std::string TextEnergyLineSet;
  std::string TextDownPct;
  std::string TextUpPct;
  std::string TextAutoAdjustIntegrationTime;
  std::string TextMinimumFluxLm;
  std::string TextWarmingUpTimeMs;
  std::string TextVisible;
  std::string TextInfrared;
  std::string TextUV;
  std::string TextTestType;
  std::string TextMaxIntegrationTime;
  std::string TextIfMonochromaticLightTest;
  std::string TextFlatCableSelect;
  std::string TextPermutation;
  std::string TextMainStation;
  std::string TextDeputyStation;
  std::string TextLine;
  std::string TextList;
  std::string TextSaveSettings;
  std::string TextImportSettings;
  std::string TextConfirm;
  std::string TextCancel;
  std::string TextPMw;
  std::string TextSwitchOffNote;
  std::string TextPowerSourceSelect;
  std::string TextTestParameters;
  std::string TextVoltageSelectTester;
  std::string TextTesterSupply;
  std::string TextM88Supply;
  std::string TextIT68xxSupply;
  std::string TextIT62xxSupply;
  std::string TextSupplyPort;
  std::string TextSupplyOffAfterTest;
  std::string TextRelayPort;
  std::string TextLightDelay;
  std::string TextReverseDelay;
  std::string TextVoltageLimit;
  std::string TextReferenceStandard;
  std::string TextCalibrate;
  std::string TextLumenCalibrationBySpectrometer;
  std::string TextPhosphorSupplementSimulatedDiagram;
  std::string TextSortingSimulatedDiagram;
  std::string TextRefresh;
  std::string TextBinningSet;
  std::string TextExportParams;
  std::string TextImportParams;
  std::string TextSaveBinSettings;
  std::string TextSaveRefresh;
  std::string TextManualPermutationExcel;
  std::string TextAutomaticPermutation;
  std::string TextVoltageSpecialSet;
  std::string TextNormalMinimumVoltage;
  std::string TextNormalMaximumVoltage;
  std::string TextAbnormalVoltageSubstandardBin;
  std::string TextCoordinatesRange;
  std::string TextRedraw;
  std::string TextPreview;
  std::string TextHorseshoeMap;
  std::string TextCCTLine;
  std::string TextChromaticityDiagram;
  std::string TextTarget;
  std::string TextQuadrangle;
  std::string TextHexagon;
  std::string TextXYClassificationSet;
  std::string TextXDivide;
  std::string TextYDivide;
  std::string TextCalculate;
  std::string TextDeleteNullSet;
  std::string TextRenewXYParams;
  std::string TextAutoClassification;
  std::string TextItem;
  std::string TextManner;
  std::string TextMin;
  std::string TextSeries;
  std::string TextTolerance;
  std::string TextEditParams;
  std::string TextCalculateSaveParameters;
  std::string TextSaveParams;
  std::string TextDisplayCoordinatesSortingArea;
  std::string TextDeleteSortingParameters;
  std::string TextMeasuredValue;
  std::string TextTestStation;
  std::string TextLighten;
  std::string TextSaveFluxFactors;
  std::string TextReferenceStandardPosition;
  std::string TextSaveFileName;
  std::string TextCalibrationNote;
  std::string TextProductModel;
  std::string TextManufacturer;
  std::string TextTemperature;
  std::string TextHumidity;
  std::string TextTester;
  std::string TextTestTime;
  std::string TextOrganization;
  std::string TextRemark;
  std::string TextOpticalPowerCalibration;
};

// One slot of the table with both its texts.
struct TLanguageSlot {
  const char* name;
  std::string TLanguageSet::*field;
  const char* chinese;
  const char* english;
};

// Every slot, in declaration order.
std::span<const TLanguageSlot> LanguageSlots();

// The Chinese text of an entry, the one list of the texts the windows fall back on when a table holds none; ""
// for a member that is no entry.
const char* ChineseText(const std::string TLanguageSet::*entry);

// True when the set holds the English texts (LoadEnglishTexts), as the windows that keep their own Chinese
// captions ask before taking the table's.
bool HoldsEnglishTexts(const TLanguageSet& set);

// The table the windows and the measurement job read. It lives for the whole process, so a job still running
// while the main window closes never reads a freed table.
extern TLanguageSet LanguageSet;

// The choice made when the main window is created: the Chinese texts, replaced by the English ones only when
// language is exactly "English" (any other text, other case included, keeps Chinese).
void ChooseLanguageTexts(TLanguageSet& set, std::string_view language);

// The language commands: sets cfg.Language, fills the table to match and writes [Other] Language to
// "KQB7100.ini". False when the file could not be written.
bool SwitchLanguage(TConfigPara& cfg, TLanguageSet& set, std::string_view language);

}  // namespace kqb
