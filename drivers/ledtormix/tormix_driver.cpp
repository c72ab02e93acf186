#include "drivers/ledtormix/tormix_driver.h"

#include "drivers/common/spectrum.h"

namespace kqb::tormix {

TormixDriver::TormixDriver(Ch375Api api) : ctx(kLedtormix), link(api) {}

void TormixDriver::OnLoad() { ctx.OnLoad(); }

int TormixDriver::ColorTest(int timeMs, ResultRecord& record, double dx, double dy, int windowType) {
  ctx.LoadDriverIni();
  ctx.XOffset = dx + ctx.Settings.xPara;
  ctx.YOffset = dy + ctx.Settings.yPara;
  ctx.WindowType = windowType;
  // A spectrum that was not read is never measured: the caller's record keeps what it had.
  if (const int rc = Acquire(timeMs); rc != kOk) return rc;
  ComputeMeasurement(timeMs, record);
  return kOk;
}

void TormixDriver::ComputeMeasurement(int timeMs, ResultRecord& record) {
  MeasureFrame(ctx, kLedtormix, 1, timeMs, record);
}

int TormixDriver::GetBack(int timeMs) {
  if (const int rc = Acquire(timeMs); rc != kOk) return rc;  // the stored background stays as it was
  ctx.KeepBackground = 5;
  ctx.WindowType = 2;
  ResultRecord local;
  local[rr::kInteTime] = timeMs;
  CalcColor(ctx, kLedtormix, 1, local, 1, 1);
  return kOk;
}

}  // namespace kqb::tormix
