#include "caltools/Specal/specal_drivers.h"

#include "caltools/common/table_check.h"
#include "drivers/halvex/halvex.h"
#include "drivers/ledtormix/ledtormix.h"
#include "outside/leducore/leducorespecal.h"
#include "platform/paths.h"

namespace kqb::specal {

DriverCalls LinkedDrivers() {
  DriverCalls c;
  c.SetInteTime = &::SetInteTime;
  c.ColorTest = &::ColorTest;
  c.GetBack = &::GetBack;
  c.converion = &::converion;
  c.usbColorTest = &::usbColorTest;
  c.usbGetBack = &::usbGetBack;
  c.usbconverion = &::usbconverion;
  c.tormixopen = &::tormixopen;
  c.tormixColorTest = &::tormixColorTest;
  c.tormixGetBack = &::tormixGetBack;
  c.tormixconverion = &::tormixconverion;
  c.UcoreOpen = &::UcoreOpen;
  c.ucoreColorTest = &::ucoreColorTest;
  c.ucoreGetBack = &::ucoreGetBack;
  c.ucoreconverion = &::ucoreconverion;
  // Every calibration export writes "Scalib_CIE.txt" beside the program, where the drivers measure with it.
  c.JudgeTable = [] { return cal::JudgeResponsivityTable(ExeDir()); };
  return c;
}

}  // namespace kqb::specal
