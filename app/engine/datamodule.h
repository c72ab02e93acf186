// The data module the station program creates first: application path, SDCM table, configuration, bin tables and
// the spectrometer's device number, in that order. A failure ends the start-up with the start-up error.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "app/engine/sdcm.h"

namespace kqb {

// What the data module calls, in its order; the program wires them to the configuration record and the bin model.
// Empty members are skipped. A loader reports a failure by raising it.
struct DataModuleLoaders {
  std::function<void()> loadConfig;                            // LoadConfig(ConfigPara)
  std::function<void(const std::filesystem::path&)> loadBins;  // LoadBinsFromIni("<AppPath>/KQB7100.ini")
  std::function<void()> loadRejectBins;                        // LoadRejectBins
  std::function<int()> spectrometerType;                       // ConfigPara.Port2, read after the load
  std::function<void(int)> setDeviceNumber;                    // ConfigPara.DeviceNumber := n
};

// The database connection of the sorting-parameter tables. No connection text is ever set on it; the database
// loader and dialogs open their own store.
struct TAdoConnection {
  std::string Provider = "Microsoft.Jet.OLEDB.4.0";
  std::string ConnectionString;  // never set
  bool LoginPrompt = false;
  bool ShareDenyNone = true;
};

class TDataModule1 {
 public:
  TDataModule1(TSdcmTable& sdcm, DataModuleLoaders loaders);

  // The creation steps: AppPath := the working directory; "SDCM.txt"; the configuration; the bin tables and the
  // reject bins; for spectrometer type 10 the device number from line 7 of "Sensitive.txt", for type 9 device 1.
  // Stops at the first failure and returns false; FailureMessage() then holds the failure's own message.
  bool DataModuleCreate();
  const std::string& FailureMessage() const { return failure_; }

  TAdoConnection ADOConnection1;

 private:
  void ReadDeviceNumber();

  TSdcmTable& sdcm_;
  DataModuleLoaders loaders_;
  std::string failure_;
};

// The start-up error box: caption "提示" / "tip", text "系统启动出错，程序将退出！" /
// "Start the system error, the program will quit", CR LF, then the failure's message.
struct StartupErrorBox {
  std::string caption;
  std::string text;
};
// English when [Other] Language of "KQB7100.ini" in AppPath() is "English" (read directly, since a failure may
// come before or inside the configuration load), else Chinese.
StartupErrorBox StartupErrorText(const std::string& failure);
StartupErrorBox StartupErrorText(const std::string& failure, bool english);

// The box of a start that found the single-instance lock held by a process that did not answer the hand-over:
// caption "提示" / "tip", the text naming the lock file. The language as for StartupErrorText.
StartupErrorBox SilentLockHolderText(const std::string& lockFile);
StartupErrorBox SilentLockHolderText(const std::string& lockFile, bool english);

}  // namespace kqb
