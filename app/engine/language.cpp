#include "app/engine/language.h"

#include "app/engine/config.h"

namespace kqb {

TLanguageSet LanguageSet;

namespace {

#define SLOT(name, zh, en) \
  { #name, &TLanguageSet::name, zh, en }

const TLanguageSlot kSlots[] = {
    // Caption of every message box.
    SLOT(TextTip, "提示", "tip"),
    // Start-up.
    SLOT(TextStartupError, "系统启动出错，程序将退出！", "Start the system error, the program will quit"),
    // Measurement jobs and device routines.
    SLOT(TextSpectrumReadFailed, "光谱读取失败", "fail to read spectrum data"),
    SLOT(TextSerialPortNotCreated, "串口未创建", "serial port is not created"),
    SLOT(TextSerialPortNotOpened, "串口未打开", "serial port is not opened"),
    SLOT(TextSpectrometerCommunicationFailed, "光谱仪通讯失败", "spectrometer communication failed"),
    SLOT(TextSpectrometerCommunicationNormal, "光谱仪通讯正常", " spectrometer communication is normal"),
    SLOT(TextBackgroundFailed, "光谱扣背景光失败", "fail to eliminate the back light"),
    SLOT(TextSetSucceed, "设置成功", "set succeed"),
    SLOT(TextResetSucceed, "复位成功", "reset succeed"),
    SLOT(TextResetFailed, "复位失败", "reset failed"),
    SLOT(TextTesterConnected, "主机串口连接成功", "testing instrument connection succeed"),
    SLOT(TextRelayConnected, "继电器板连接成功", "Relay Module connection succeed"),
    SLOT(TextLumenCalibrationFailed, "光通量定标失败", "lumen calibration failed"),
    SLOT(TextLighteningFailed, "点亮失败", "lightening failed"),
    SLOT(TextLumenCalibrationSucceed, "光通量定标成功", "lumen calibration succeed"),
    SLOT(TextSpectrumCalibrationFailed, "光谱校准失败", "spectrum calibration failed"),
    SLOT(TextSpectrometerTypeNotSupported, "不支持该光谱类型", "spectrometer type is not supported "),
    SLOT(TextCalibrationFinished, "校准完成！", "calibration finished"),
    SLOT(TextCalibFailedAdjustTime, "校准失败！请适当调整积分时间后再试！",
         "calibration failed! Please adjust the integration time!"),
    SLOT(TextCalibFailedNoFile, "校准失败！光谱仪校准文件不存在！",
         " calibration failed! Spectrometer calibration file is not exist!"),
    SLOT(TextCalibAbnormal, "校准异常！请联系厂商！", "calibration abnormal, please contact with the manufacturer!"),
    SLOT(TextCalibFailedLowEnergy, "校准失败！光谱相对能量百分比低于30%，请确认标准灯是否已经点亮！",
         " calibration failed! Please check if the reference standard is lightened!"),
    SLOT(TextTestIdle, "测试空闲", "test free"),
    SLOT(TextTestFailed, "测试失败", "test failed"),
    SLOT(TextFixtureOutTestFailed, "夹具被抽出，测试失败", "fixture is out, test failed"),
    SLOT(TextSortingTestFinished, "分选测试完毕", "sorting test finished"),
    SLOT(TextPhosphorSupplementTestFinished, "补粉测试完毕", "phosphor supplement test finished"),
    SLOT(TextTestNumberMax1000, "测试颗号不能大于1000", "test number cannot larger than 1000"),
    SLOT(TextSingleTestFinished, "单颗测试完毕", " single test finished"),
    SLOT(TextSupplyNotAnswering, "电源无响应，测试停止：", "power supply does not answer, test stopped: "),
    SLOT(TextSupplyReadsZero, "电源读数为0V，测试失败（请确认测试条件）",
         "the power supply reads 0 V: test failed (confirm the test conditions)"),
    SLOT(TextClosing, "正在关闭，请稍候...", "closing, please wait..."),
    SLOT(TextTestStopped, "测试已停止", "test stopped"),
    SLOT(TextSpectrometerSilentStop, "光谱仪连续3次读取失败，测试停止",
         "spectrometer failed 3 times in a row, test stopped"),
    SLOT(TextFailedCountPrefix, "，失败", ", "),
    SLOT(TextFailedCountSuffix, "颗：", " failed: "),
    SLOT(TextRelayNotFound, "未找到继电器板", "relay module not found"),
    SLOT(TextTesterNotFound, "未找到主机串口", "testing instrument not found"),
    // Test-settings and test-condition dialogs.
    SLOT(TextRestartSoftware, "请重启软件", "Restart the software"),
    SLOT(TextEnergyLimitOrder, "能量线上限值必须大于下限值！",
         "Upper limit of energy must be greater than the lower limit"),
    SLOT(TextColumnsMax20, "列数最大不能超过20！", "list cannot over 20"),
    SLOT(TextRowsMax17, "排数最大不能超过17！", "line cannot over 17"),
    SLOT(TextCctMaxBelowMin, "色温最大值必须大于最小值！", " maximum of CCT must be larger than minimum "),
    SLOT(TextCieXMaxBelowMin, "CIE-x最大值必须大于最小值！", "maximum of CIE-x must larger than minimum"),
    SLOT(TextCieYMaxBelowMin, "CIE-y最大值必须大于最小值！", " maximum of CIE-y must larger than minimum "),
    SLOT(TextIrMaxBelowMin, "漏电流最大值必须大于最小值！", " maximum of Ir must be larger than minimum "),
    SLOT(TextFluxMaxBelowMin, "光通量最大值必须大于最小值！", " maximum of Flux must be larger than minimum "),
    SLOT(TextRaMaxBelowMin, "显色指数最大值必须大于最小值！", " maximum of Ra must be larger than minimum"),
    SLOT(TextR9MaxBelowMin, "R9最大值必须大于最小值", " maximum of R9 must be larger than minimum"),
    SLOT(TextPowerMaxBelowMin, "光功率最大值必须大于最小值", " maximum of Efficiency must be larger than minimum"),
    SLOT(TextValueIncorrect, "数值输入不正确！", "your entered is incorrect"),
    SLOT(TextFileNotExist, "文件不存在！", "file is not exist"),
    SLOT(TextTesting, "测试中,请稍候...", "please wait when testing"),
    SLOT(TextSerialPortOpenFail, "串口打开失败", "serial port open fail"),
    SLOT(TextSerialPortOpenSuccessfully, "串口打开成功", " serial port open successfully"),
    // Calibration and lighting-order dialogs.
    SLOT(TextFileCorrupted, "文件损坏", "file corrupted"),
    SLOT(TextFileUnmatched, "文件不匹配", "file unmatched"),
    SLOT(TextStdXYEmpty, "标准灯x、y坐标值不能为空！", "x、y of reference standard cannot be null"),
    SLOT(TextStdFluxEmpty, "标准光通量值不能为空", " lumen of reference standard cannot be null"),
    SLOT(TextLightPositionEmpty, "点亮位置不能为空", "lightening position cannot be null"),
    SLOT(TextSaveSuccessfully, "保存成功！", "save successfully"),
    SLOT(TextSaveNameEmpty, "保存文件名不能为空", "save files cannot be null"),
    SLOT(TextStationSetSucceed, "工位设置成功！", "station set succeed!"),
    SLOT(TextLEDPosition, "LED位置", "LED position"),
    SLOT(TextLighteningPosition, "当前点亮位置", "lightening position"),
    // Sorting-parameter editor.
    SLOT(TextConfirmChangeSorting, "该操作将更改当前分选参数设置，继续吗？",
         "This will change the sorting of the current parameters set, continue？"),
    SLOT(TextUpdateParamsSuccess, "更新参数成功！", "Update parameters success！"),
    SLOT(TextConfirmChangeParams, "该操作将更改当前参数设置，继续吗？",
         "This will change the current parameters set，continue?"),
    SLOT(TextParamsSaved, "参数设置保存成功！", "Set parameters to save the success！"),
    SLOT(TextSortParamsSaved, "分选参数成功保存！", "Sorting parameters to save the success！"),
    SLOT(TextParamsExported, "参数导出成功！", "output success！"),
    SLOT(TextSortTableReadError, "读分选参数表出错！", "Reading sorting parameter table error！"),
    SLOT(TextParamsImported, "参数导入成功！", "input success！"),
    // Automatic grading.
    SLOT(TextConfirmUpdateXYParams, "确认更新坐标分选参数吗？", "Confirm Update coordinates sorting parameters"),
    SLOT(TextUpdateXYParamsSuccess, "更新参数成功！", "Update parameters success"),
    SLOT(TextEnterMinCount, "请输入每一级的最小个数(0-100)：", "Please enter the minimum number of each level(0-100)"),
    SLOT(TextEmptyClassNote, "注意：小于或等于最小个数的分级都将被当作空级删除！",
         "Note: Less than or equal to the minimum number of classification will be deleted as empty class"),
    SLOT(TextDeleteEmptyClassCaption, "删除空级 - 输入最小个数", "Delete empty class - Enter the minimum number"),
    SLOT(TextEnterInteger0to100, "请输入0-100的整数！", "Enter integer 0-100"),
    SLOT(TextChooseParamsToDelete, "请选择要删除的分选参数！", "Please choose to delete the sorting parameters"),
    SLOT(TextConfirmDeleteParams, "确认删除该分选参数吗？", "Confirm delete the sorting parameters？"),
    SLOT(TextParamsDeleted, "分选参数已删除，更新刷新后生效！",
         "Sorting parameters have been deleted,After the entry into force of the update"),
    // Main window, flow lists and exports.
    SLOT(TextExportSuccess, "导出成功！", "Export success"),
    SLOT(TextReportTemplateMissing, "报表模板文件不存在", "Invalid report templet"),
    SLOT(TextSingleTest, "单颗测试", "single test"),
    SLOT(TextSortingTest, "分光测试", "Sorting test"),
    SLOT(TextPhosphorSupplementTest, "补粉测试", "Phosphor supplement test"),
    SLOT(TextDelete, "确认删除？", "Delete？"),
    // Window captions applied by GetInterfaceIdentifier.
    SLOT(TextSaveTestType, "保存测试类型", "Save Test Type"),
    SLOT(TextMainPort, "主机串口：", "main port："),
    SLOT(TextSpectrumPort, "光谱串口：", "spectrum port："),
    SLOT(TextIntegrationTimeMs, "积分时间(ms)：", "integration time(ms)："),
    SLOT(TextSingleNumber, "单颗编号：", "single number："),
    SLOT(TextCurrentMa, "电流(mA)：", "I(mA)："),
    SLOT(TextReverseVoltageV, "反向电压(V)：", "VR(V)："),
    SLOT(TextContinuousTest, "连续测试", "continuous test"),
    SLOT(TextIRTest, "测试漏电流", "IR test"),
    SLOT(TextSpectrumEnergyPercentage, "光谱能量百分比", "spectrum energy percentage"),
    SLOT(TextMemo, "备注", "Memo"),
    SLOT(TextPass, "合格", "pass"),
    SLOT(TextTestValueLower, "测试值偏小", "test value lower"),
    SLOT(TextTestValueHigher, "测试值偏大", "test value higher"),
    SLOT(TextTestFailure, "测试失败", "test failure"),
    SLOT(TextSpectrumTest, "光谱测试", "Spectrum test"),
    SLOT(TextTestConditionSet, "测试条件设置", "Test condition set"),
    SLOT(TextSpectrumAnalysis, "光谱分析", "spectrum analysis"),
    SLOT(TextSortingTable, "分选流水表", "sorting table"),
    SLOT(TextSpectrumChartTitle, "(%)                                      光谱能量相对（%）分布曲线",
         "(%)                                spectrum energy relative distribution curve"),
    SLOT(TextCIE1931EnlargedView, "CIE1931放大图", "CIE1931 enlarged view"),
    SLOT(TextPhosphorSupplementSet, "补粉设置", "Phosphor supplement set"),
    SLOT(TextSortingSet, "分选设置", "Sorting set"),
    SLOT(TextIdentification, "标识", "Identification"),
    SLOT(TextTargetingSet, "打靶设置", "Targeting set"),
    SLOT(TextPhosphorSupplementSortingDiagram, "补粉/分光图", "Phosphor supplement/sorting diagram"),
    SLOT(TextDoubleScreenDisplay, "双屏显示", "double-screen display"),
    SLOT(TextLumenCalibration, "光通量定标", "lumen calibration"),
    SLOT(TextSpectrumCalibration, "光谱定标", "Spectrum calibration"),
    SLOT(TextSaveMainSortingTable, "保存主流水表", "Save main sorting table"),
    SLOT(TextSaveDeputySortingTable, "保存副流水表", "Save deputy sorting table"),
    SLOT(TextOutputReport, "导出报告", "Output the report"),
    SLOT(TextExit, "退出", "Exit"),
    SLOT(TextFile, "文件", "File"),
    SLOT(TextSet, "设置", "Set"),
    SLOT(TextTest, "测试", "Test"),
    SLOT(TextTools, "工具", "Tools"),
    SLOT(TextDeleteAll, "删除全部", "delete all"),
    SLOT(TextDeleteSelected, "删除选中", "delete selected"),
    SLOT(TextStopRestoration, "复位/停止", "stop/restoration"),
    SLOT(TextCompanyName, "Korvane Optoelectronics Co., Ltd.", "KORVANE"),
    SLOT(TextLighteningOrder, "点亮排序", "lightening order"),
    SLOT(TextRaCalibration, "显指校准", "Ra calibration"),
    SLOT(TextWholeLineLumenCalibration, "光通量整排校准", "whole line lumen calibration"),
    SLOT(TextSDCMStandard, "SDCM标准", "SDCM Standard"),
    SLOT(TextJudgeMode1, "判别模式一", "mode 1"),
    SLOT(TextJudgeMode2, "判别模式二", "mode 2"),
    SLOT(TextMinMaxMode, "最大最小模式", "Min-max mode"),
    SLOT(TextStandardDeviationMode, "标准偏差模式", "standard deviation mode"),
    SLOT(TextCCTMinMax, "色温(最小值~最大值)", "CCT(min~max)"),
    SLOT(TextCIEXMinMax, "CIE-x(最小值~最大值)", "CIE-x(min~max)"),
    SLOT(TextCIEYMinMax, "CIE-y(最小值~最大值)", "CIE-y(min~max)"),
    SLOT(TextRaMinMax, "Ra(最小值~最大值)", "Ra(min~max)"),
    SLOT(TextIrMinMax, "Ir(最小值~最大值)", "Ir(min~max)"),
    SLOT(TextFluxMinMax, "光通量(lm)(最小值~最大值)", "Flux(min~max)"),
    SLOT(TextR9MinMax, "R9 (最小值~最大值)", "R9(min~max)"),
    SLOT(TextEfficiencyMinMax, "光效率(最小值~最大值)", "Efficiency(min~max)"),
    SLOT(TextCCTStandardDeviation, "色温(标准值~偏差范围)", "CCT(standard~deviation)"),
    SLOT(TextCIEXStandardDeviation, "CIE-x(标准值~偏差范围)", "CIE-x(standard~deviation)"),
    SLOT(TextCIEYStandardDeviation, "CIE-y(标准值~偏差范围)", "CIE-y(standard~deviation)"),
    SLOT(TextRaStandardDeviation, "Ra(标准值~偏差范围)", "Ra(standard~deviation)"),
    SLOT(TextIrStandardDeviation, "Ir(标准值~偏差范围)", "Ir(standard~deviation)"),
    SLOT(TextFluxStandardDeviation, "光通量(lm)(标准值~偏差范围)", "Flux(standard~deviation)"),
    SLOT(TextR9StandardDeviation, "R9(标准值~偏差范围)", "R9(standard~deviation)"),
    SLOT(TextEfficiencyStandardDeviation, "光效率(标准值~偏差范围)", "Efficiency(standard~deviation)"),
    SLOT(TextOffset, "校准偏移系数(OFFSET)", "OFFSET"),
    SLOT(TextFluxLm, "光通量(lm)：", "Flux(lm)："),
    SLOT(TextCIEX, "色品坐标x：", "CIE-x："),
    SLOT(TextCIEY, "色品坐标y：", "CIE-y："),
    SLOT(TextWdNm, "主波长(nm)：", "Wd(nm)："),
    SLOT(TextWpNm, "峰值波长(nm)：", "Wp(nm)："),
    SLOT(TextVF1V, "电压1(V)：", "VF1(V)："),
    SLOT(TextVF2V, "电压2(V)：", "VF2(V)："),
    SLOT(TextSpectrometerType, "光谱类型", "spectrometer type"),
    SLOT(TextEnergyLineSet, "能量线设置", "energy line set"),
    SLOT(TextDownPct, "下限(%)", "down(%)"),
    SLOT(TextUpPct, "上限(%)", "up(%)"),
    SLOT(TextAutoAdjustIntegrationTime, "自动调整积分时间", "auto-adjust integration time"),
    SLOT(TextMinimumFluxLm, "最小光通量(lm)", "minimum flux(lm)"),
    SLOT(TextWarmingUpTimeMs, "预热时间(ms)", "warming-up time(ms)"),
    SLOT(TextVisible, "可见光", "visible"),
    SLOT(TextInfrared, "红外光", "infrared"),
    SLOT(TextUV, "紫外光", "UV"),
    SLOT(TextTestType, "测试类型", "test type"),
    SLOT(TextMaxIntegrationTime, "最大积分时间：", "max integration time："),
    SLOT(TextIfMonochromaticLightTest, "是否单色光测试", "if monochromatic light test"),
    SLOT(TextFlatCableSelect, "排线选择", "flat cable select"),
    SLOT(TextPermutation, "排列组合", "permutation"),
    SLOT(TextMainStation, "主工位", "main station"),
    SLOT(TextDeputyStation, "副工位", "deputy station"),
    SLOT(TextLine, "排：", "line"),
    SLOT(TextList, "列：", "list"),
    SLOT(TextSaveSettings, "保存设置", "Save"),
    SLOT(TextImportSettings, "导入设置", "Input"),
    SLOT(TextConfirm, "确定", "Confirm"),
    SLOT(TextCancel, "取消", "Cancel"),
    SLOT(TextPMw, "光功率(mw)：", "P(mw)："),
    SLOT(TextSwitchOffNote, "注意！设置时请确保所有灯已熄灭！",
         "Note: please make sure all the LEDs are extincted when setting!"),
    SLOT(TextPowerSourceSelect, "电源选择", "power source select"),
    SLOT(TextTestParameters, "测试参数", "test parameters"),
    SLOT(TextVoltageSelectTester, "电压选择（主机供电）", "voltage select(testing instrument supply)"),
    SLOT(TextTesterSupply, "主机供电", "testing instrument"),
    SLOT(TextM88Supply, "88xx电源供电", "88xx"),
    SLOT(TextIT68xxSupply, "IT68xx电源供电", "IT68xx"),
    SLOT(TextIT62xxSupply, "IT62xx电源供电", "IT62xx"),
    SLOT(TextSupplyPort, "电源串口：", "Port："),
    SLOT(TextSupplyOffAfterTest, "外部电源供电测试结束关闭输出", "Turn off after testing"),
    SLOT(TextRelayPort, "继电器板：", "Relay："),
    SLOT(TextLightDelay, "点亮延时(ms)：", "lighten Time(ms)："),
    SLOT(TextReverseDelay, "反向延时(ms)：", "Vr Time(ms)："),
    SLOT(TextVoltageLimit, "限压设置(V)：", "VF(V)："),
    SLOT(TextReferenceStandard, "标准值", "reference standard"),
    SLOT(TextCalibrate, "校准", "calibrate"),
    SLOT(TextLumenCalibrationBySpectrometer, "光谱法光通量", "lumen calibration by spectrometer"),
    SLOT(TextPhosphorSupplementSimulatedDiagram, "补粉模拟图", "phosphor supplement simulated diagram"),
    SLOT(TextSortingSimulatedDiagram, "分光模拟图", "sorting simulated diagram"),
    SLOT(TextRefresh, "刷新", "Refresh"),
    SLOT(TextBinningSet, "分BIN设置", "Binning set"),
    SLOT(TextExportParams, "参数导出", "Output"),
    SLOT(TextImportParams, "参数导入", "Input"),
    SLOT(TextSaveBinSettings, "保存设置", "Save"),
    SLOT(TextSaveRefresh, "保存并刷新参数", "Save and refresh"),
    SLOT(TextManualPermutationExcel, "手动排列组合(Excel)", "manual permutation(Excel)"),
    SLOT(TextAutomaticPermutation, "自动排列组合", "automatic permutation"),
    SLOT(TextVoltageSpecialSet, "电压特殊设置", "voltage special set"),
    SLOT(TextNormalMinimumVoltage, "正常最小电压", "normal minimum voltage"),
    SLOT(TextNormalMaximumVoltage, "正常最大电压", "normal maximum voltage"),
    SLOT(TextAbnormalVoltageSubstandardBin, "非正常电压等外BIN", "abnormal voltage substandard bin"),
    SLOT(TextCoordinatesRange, "坐标范围", "coordinates range"),
    SLOT(TextRedraw, "重画坐标", "redraw"),
    SLOT(TextPreview, "打靶预览", "preview"),
    SLOT(TextHorseshoeMap, "马蹄线", "horseshoe map"),
    SLOT(TextCCTLine, "色温线", "CCT line"),
    SLOT(TextChromaticityDiagram, "色品图", "chromaticity diagram"),
    SLOT(TextTarget, "打靶", "target practise"),
    SLOT(TextQuadrangle, "四边形", "quadrangle"),
    SLOT(TextHexagon, "六边形", "hexagon"),
    SLOT(TextXYClassificationSet, "XY坐标分级设置", "XY classification set"),
    SLOT(TextXDivide, "X等分", "X divide"),
    SLOT(TextYDivide, "Y等分", "Ydivide"),
    SLOT(TextCalculate, "计算", "calculate"),
    SLOT(TextDeleteNullSet, "删除空集", "delete null set"),
    SLOT(TextRenewXYParams, "更新坐标分选参数", "renew"),
    SLOT(TextAutoClassification, "自动分级", "auto-classification"),
    SLOT(TextItem, "项目：", "Item："),
    SLOT(TextManner, "方式：", "manner："),
    SLOT(TextMin, "最小：", "Min："),
    SLOT(TextSeries, "级数：", "series："),
    SLOT(TextTolerance, "公差：", "tolerance："),
    SLOT(TextEditParams, "参数编辑", "edit"),
    SLOT(TextCalculateSaveParameters, "计算并刷新参数", "calculate and save parameters"),
    SLOT(TextSaveParams, "参数保存", "save as"),
    SLOT(TextDisplayCoordinatesSortingArea, "显示坐标分选区域图", "display the coordinates sorting area"),
    SLOT(TextDeleteSortingParameters, "删除分选参数", "delete sorting parameters"),
    SLOT(TextMeasuredValue, "实测值", "measured value"),
    SLOT(TextTestStation, "测试工位：", "test station："),
    SLOT(TextLighten, "点亮", "lighten"),
    SLOT(TextSaveFluxFactors, "光通量校准系数保存", "lumen calibration index save"),
    SLOT(TextReferenceStandardPosition, "标准灯位置：", "reference standard position："),
    SLOT(TextSaveFileName, "保存文件名：", "save file name："),
    SLOT(TextCalibrationNote,
         "注意：1、校准时需保证光谱能量比在设定的范围内并已调整好点亮顺序。2、校准过程中请勿将夹具抽出。",
         "note: 1. please make sure the spectrum energy ratio is in right range and lightening order is already set "
         "when calibrating. 2. Please do not pull out the fixture when calibrating."),
    SLOT(TextProductModel, "产品型号：", "Product Mode："),
    SLOT(TextManufacturer, "制造厂商：", "Manufacturer："),
    SLOT(TextTemperature, "环境温度：", "Temperature："),
    SLOT(TextHumidity, "环境湿度：", "Humidity："),
    SLOT(TextTester, "测试员：", "Tester："),
    SLOT(TextTestTime, "测试时间：", "Date："),
    SLOT(TextOrganization, "测试机构：", "organization："),
    SLOT(TextRemark, "备注：", "remark："),
    SLOT(TextOpticalPowerCalibration, "光功率校准", "optical power calibration"),
};

#undef SLOT

}  // namespace

std::span<const TLanguageSlot> LanguageSlots() { return kSlots; }

bool HoldsEnglishTexts(const TLanguageSet& set) {
  static const std::string kEnglishTip = [] {
    TLanguageSet english;
    english.LoadEnglishTexts();
    return english.TextTip;
  }();
  return set.TextTip == kEnglishTip;
}

const char* ChineseText(const std::string TLanguageSet::*entry) {
  for (const TLanguageSlot& s : kSlots)
    if (s.field == entry) return s.chinese;
  return "";
}

void TLanguageSet::LoadChineseTexts() {
  for (const TLanguageSlot& s : kSlots) this->*s.field = s.chinese;
}

void TLanguageSet::LoadEnglishTexts() {
  for (const TLanguageSlot& s : kSlots) this->*s.field = s.english;
}

void ChooseLanguageTexts(TLanguageSet& set, std::string_view language) {
  set.LoadChineseTexts();
  if (language == "Chinese") set.LoadChineseTexts();
  else if (language == "English") set.LoadEnglishTexts();
}

bool SwitchLanguage(TConfigPara& cfg, TLanguageSet& set, std::string_view language) {
  cfg.Language = std::string(language);
  ChooseLanguageTexts(set, cfg.Language);
  return WriteConfigKeys(cfg, {{"Other", "Language"}});
}

}  // namespace kqb
