#include "app/engine/datamodule.h"
#include "platform/exception_text.h"

#include <cstdint>
#include <exception>
#include <system_error>
#include <vector>

#include "app/engine/language.h"
#include "app/engine/log.h"
#include "app/engine/product_types.h"
#include "app/engine/shared_routines.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {
namespace {

class StartupStepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

TDataModule1::TDataModule1(TSdcmTable& sdcm, DataModuleLoaders loaders) : sdcm_(sdcm), loaders_(std::move(loaders)) {}

bool TDataModule1::DataModuleCreate() {
  failure_.clear();
  try {
    // The bin model's lists are process globals, empty from the program's start until the first bin load.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) throw StartupStepError("the working directory cannot be read: " + ec.message());
    SetAppPath(cwd);
    // Saves of several files that a kill or a power loss interrupted: completed or dropped before anything reads
    // the files, so the station never starts on half of one.
    for (const std::string& line : CompleteInterruptedStationSaves(AppPath())) WriteLog(line, kLogSystem);

    LoadSdcmTable(AppPath() / "SDCM.txt", sdcm_);
    if (loaders_.loadConfig) loaders_.loadConfig();
    if (loaders_.loadBins) loaders_.loadBins(ResolveNoCase(AppPath() / "KQB7100.ini"));
    if (loaders_.loadRejectBins) loaders_.loadRejectBins();
    ReadDeviceNumber();
    return true;
  } catch (const std::exception& e) {
    failure_ = e.what();
  } catch (...) {
    failure_ = CurrentExceptionText();
  }
  if (failure_.empty()) failure_ = "unknown error";
  return false;
}

void TDataModule1::ReadDeviceNumber() {
  if (!loaders_.spectrometerType || !loaders_.setDeviceNumber) return;
  const int type = loaders_.spectrometerType();
  if (type == 9) {
    loaders_.setDeviceNumber(1);
    return;
  }
  if (type != 10) return;
  // Found whatever the case of its name, as the acquisition finds it at every measurement.
  const auto bytes = ReadFileBytes(ResolveNoCase(AppPath() / "Sensitive.txt"));
  if (!bytes) throw StartupStepError("Sensitive.txt cannot be read");
  const std::vector<std::string> lines = SplitLines(*bytes);
  if (lines.size() < 7) return;       // the device number keeps its value
  const auto n = ParseInt(lines[6]);  // blanks around the number are allowed, as the drivers read the file
  if (!n || *n < INT32_MIN || *n > INT32_MAX) {
    throw StartupStepError("Sensitive.txt line 7: '" + lines[6] + "' is not a valid integer value");
  }
  loaders_.setDeviceNumber(static_cast<int>(*n));
}

StartupErrorBox StartupErrorText(const std::string& failure, bool english) {
  // The language table of the main window does not exist yet: the texts come from a table of our own.
  TLanguageSet texts;
  ChooseLanguageTexts(texts, english ? "English" : "Chinese");
  return {texts.TextTip, texts.TextStartupError + "\r\n" + failure};
}

namespace {

bool EnglishStation() {
  // The ini reader does not throw: a missing or unreadable file reads as Chinese.
  const IniFile ini(ResolveNoCase(AppPath() / "KQB7100.ini"));
  return ini.ReadString("Other", "Language", "Chinese") == "English";
}

}  // namespace

StartupErrorBox StartupErrorText(const std::string& failure) { return StartupErrorText(failure, EnglishStation()); }

StartupErrorBox SilentLockHolderText(const std::string& lockFile, bool english) {
  TLanguageSet texts;
  ChooseLanguageTexts(texts, english ? "English" : "Chinese");
  if (english)
    return {texts.TextTip, "The program seems to be running already, but it does not answer.\r\nLock file: " +
                               lockFile + "\r\nEnd the process that holds this file, then start the program again."};
  return {texts.TextTip,
          "程序似乎已在运行，但没有回应。\r\n锁文件：" + lockFile + "\r\n请结束占用该文件的进程后再启动程序。"};
}

StartupErrorBox SilentLockHolderText(const std::string& lockFile) {
  return SilentLockHolderText(lockFile, EnglishStation());
}

}  // namespace kqb
