// The LED's supply: the tester board itself or a programmable power supply of one of three families, each reached
// through its own library (M88SCPI for "88xx", IT6200 for "IT62xx", IT68xx for "IT68xx"). Here: the supply kinds,
// the external branches of the test-current setting and of the electrical reading with their offsets, the
// output switch, the test-conditions dialog's logic without its widgets, and the test-conditions job (mode 9).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/engine/boards.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "platform/clock.h"

namespace kqb {

class TTestThread;
struct JobEnvironment;

// [Dian] dianyuan.
enum SupplyKind : int {
  kSupplyTesterBoard = 1,  // "主机供电"
  kSupplyM88 = 2,          // "88xx电源供电"
  kSupplyIT6200 = 3,       // "IT62xx电源供电"
  kSupplyIT68xx = 4,       // "IT68xx电源供电"
};
inline bool IsExternalSupply(int kind) { return kind >= kSupplyM88 && kind <= kSupplyIT68xx; }

// The calls of the three supply libraries, exactly as the program makes them. LinkedSupplies() are the libraries
// linked into the program; tests record their own.
class SupplyCalls {
 public:
  virtual ~SupplyCalls() = default;
  virtual int32_t M88_OpenCom(int32_t port) = 0;
  virtual void M88ControlMethod(int32_t method) = 0;
  virtual void M88WriteVF(double volts) = 0;
  virtual void M88WriteMA(double amperes) = 0;
  virtual void M88OutPutSet(int32_t on) = 0;
  virtual double M88ReadVF() = 0;
  virtual double M88ReadOutVF() = 0;

  virtual int32_t IT6200comopen(int32_t port) = 0;
  virtual void IT6200ControlMethod(int32_t method) = 0;
  virtual void IT6200writeMaxVF(double volts) = 0;
  virtual void IT6200writeMaxmA(double milliamperes) = 0;
  virtual void IT6200writeVF(double volts) = 0;
  virtual void IT6200writemA(double milliamperes) = 0;
  virtual void IT6200outputset(int32_t on) = 0;
  virtual double IT6200readVf() = 0;
  virtual double IT6200readAmperes() = 0;  // the export IT6200readmA, which gives amperes despite its name

  virtual int32_t IT68xxcomopen(int32_t port) = 0;
  virtual void IT68xxControlMethod(int32_t method) = 0;
  virtual void IT68xxwriteMaxVF(double volts) = 0;
  virtual void IT68xxwriteVF(double volts) = 0;
  virtual void IT68xxwritemA(double amperes) = 0;
  virtual void IT68xxoutputset(int32_t on) = 0;
  virtual double IT68xxreadVF() = 0;
  virtual double IT68xxreadmA() = 0;  // mA
};
SupplyCalls& LinkedSupplies();

// Switches the output of the selected external supply on or off; nothing with the tester board as supply.
void SetSupplyOutput(const TConfigPara& cfg, SupplyCalls& calls, bool on);

// Whether a reading of exactly 0 V is no reading: the supply was set to drive the LED (a voltage limit and a test
// current above 0). A supply set to 0 V or 0 mA reads 0 V indeed.
inline bool ZeroVoltsIsNoReading(const TConfigPara& cfg) { return cfg.xianya > 0 && cfg.testdl > 0; }
// What PowerSupply::ReadElectrical gives for such a reading (beside 1 read and 0 no answer).
inline constexpr int kElectricalZeroVolts = 2;

// The message of a run or calibration stopped because the external supply did not answer, naming the supply and
// its port: "电源无响应，测试停止：88xx COM4".
std::string SupplyNotAnsweringText(const TLanguageSet& texts, const TConfigPara& cfg);

// The external branches of the board routines, for Boards::SetExternalSupply and JobEnvironment::supply. The
// output switch follows the supply kind in cfg at the time of the call.
class PowerSupply final : public ExternalSupply {
 public:
  explicit PowerSupply(const TConfigPara& cfg, SupplyCalls& calls = LinkedSupplies()) : cfg_(cfg), calls_(calls) {}

  // The number in the main window's current box (Edit18), which the "88xx" reading reports as the current;
  // nullopt when the box holds no number. Called from the job thread. Without a reader, or when the box holds no
  // number, the configured test current as the box shows it ("0.0").
  void SetCurrentBoxReader(std::function<std::optional<double>()> reader) { currentBox_ = std::move(reader); }

  // Kinds 2 to 4: opens the library's port ([ComPort] Port4, which asks the supply's identity) and takes remote
  // control; false when the port cannot be opened or the supply does not answer. A supply not set up since the
  // program started (by the test-conditions dialog or an earlier run) is set up first from the stored test
  // conditions: voltage limit [Dian] xianya, test current testdl, output on (false when that fails, as the "88xx"
  // reading back 0 V). Any other kind: false.
  bool Open(const TConfigPara& s) override;
  // The clock of the pauses between the set-up calls; default CurrentClock().
  void SetClock(Clock* clock) { clock_ = clock; }
  // Kinds 2 to 4: the test current through the library; 1. Any other kind: 0.
  int SetTestCurrent(const TConfigPara& s) override;
  // Kinds 2 to 4: current and forward voltage with the offsets, no leakage; 1 (the fixture is never out). The
  // libraries read 0 from a supply that does not answer: a reading of exactly 0 is confirmed by asking the
  // supply's identity, and 0 (nothing read) is returned when it does not answer. A supply that answers and reads
  // 0 V while it drives the LED (ZeroVoltsIsNoReading) gives kElectricalZeroVolts and no values.
  int ReadElectrical(const TConfigPara& s, ElectricalValues& out) override;
  void SetOutput(bool on) override { SetSupplyOutput(cfg_, calls_, on); }

 private:
  const TConfigPara& cfg_;
  SupplyCalls& calls_;
  Clock* clock_ = nullptr;
  std::function<std::optional<double>()> currentBox_;
};

// ---- The test-conditions dialog without its widgets ----------------------------------------------------------

// What the dialog's boxes hold.
struct TestConditionsForm {
  std::string integrationTime;          // Edit27, ms
  std::string current;                  // Edit18, mA
  std::string reverseVoltage;           // Edit19, V
  std::string voltageLimit;             // Edit1, V
  std::string lightDelay;               // Edit2 (hidden), shijian1
  std::string reverseDelay;             // Edit3 (hidden), shijian2
  int supplyPortIndex = -1;             // cb2: COM1..COM8 as 0..7, -1 none
  int relayPortIndex = -1;              // ComboBox1 (disabled): the relay port
  bool offAfterRun = false;             // CheckBox1
  bool fiveVolt = true;                 // RadioButton1 (5 V), else RadioButton2 (24 V)
  int supplyKind = kSupplyTesterBoard;  // the checked supply radio button
};
inline constexpr int kSupplyPortEntries = 8;  // cb2 and ComboBox1 list COM1 to COM8

// The boxes as the dialog shows them for the record.
TestConditionsForm ShownTestConditions(const TConfigPara& cfg);

// Takes the boxes into the record: integration time, reverse voltage, test current, voltage limit, supply port,
// the two delays, the voltage choice and the output switch. Every box is checked first: when one holds no
// number, nothing changes and false is returned. An unselected port list keeps the stored port.
bool TakeTestConditions(const TestConditionsForm& form, TConfigPara& cfg);

// Opens and programmes the external supply chosen in the dialog, with the pauses between the calls (on the
// given clock). voltageLimit and currentMa are the numbers of Edit1 and Edit18; the "88xx" takes cfg.xianya as
// its voltage. Failed: the port did not open (or the "88xx" reads back exactly 0 V with its output on).
// A supply programmed here counts as set up for the rest of the process (PowerSupply::Open sets up one that is not).
enum class SupplyProgramResult { Programmed, Failed };
SupplyProgramResult ProgramSupply(int kind, const TConfigPara& cfg, double voltageLimit, double currentMa,
                                  SupplyCalls& calls, Clock& clock);
// The calls of ProgramSupply alone.
SupplyProgramResult ProgramSupplyCalls(int kind, const TConfigPara& cfg, double voltageLimit, double currentMa,
                                       SupplyCalls& calls, Clock& clock);
// Forgets which supply was set up, as at a start (for tests).
void ForgetSupplyProgramming();

// Writes the dialog's keys to "KQB7100.ini": of [Dian] fdy, testdl, fandysezhi, [ComPort] port4, [Dian] xianya,
// dianyuan, output_boolean, [Other] shijian1, shijian2 those whose value in cfg differs from before (nothing when
// none does). False when the file could not be written.
bool WriteTestConditions(const TConfigPara& before, const TConfigPara& cfg);

// ---- The test-conditions job (mode 9) ------------------------------------------------------------------------

// Lit spectrum (with the automatic integration-time search when it is on), all relays open, dark spectrum, the
// integration time into [Dian] jifentime, then the tester's limits, current, reverse voltage and timings; the
// main window's integration-time box, the dialog closed and "设置成功" on success.
void RunTestConditionsJob(TTestThread& job, JobEnvironment& env);
// Installs RunTestConditionsJob as the body of job mode 9.
void InstallTestConditionsJob();

}  // namespace kqb
