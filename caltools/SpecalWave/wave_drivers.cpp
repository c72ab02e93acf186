#include "caltools/SpecalWave/wave_drivers.h"

#include "drivers/halvex/halvex.h"
#include "outside/leducore/leducore.h"

namespace kqb::specalwave {

WaveCalls LinkedWaveDrivers() {
  WaveCalls c;
  c.SetInteTime = &::SetInteTime;
  c.ColorTest = &::ColorTest;
  c.GetWaveData = &::GetWaveData;
  c.UcoreOpen = &::UcoreOpen;
  c.ucoreColorTest = &::ucoreColorTest;
  c.UcoreGetWaveData = &::UcoreGetWaveData;
  return c;
}

}  // namespace kqb::specalwave
