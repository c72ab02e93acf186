#include "drivers/common/photometry.h"

#include <cmath>

#include "drivers/common/cie_tables.h"
#include "platform/numbers.h"

namespace kqb {

double LuminousSum(Spectrum1nm g) {
  double sv = 0;
  for (int j = 0; j <= 40; ++j) {
    const int nm = 380 + 10 * j;
    sv += SpectrumValue(g, nm) * cie::PhotopicV(nm);
  }
  return sv;
}

double InfraredSum(Spectrum1nm g) {
  double s = 0;
  for (int nm = 781; nm <= 980; ++nm) s += SpectrumValue(g, nm);
  return s;
}

int ResolveFactorTime(int& time, double inteTimeMs) {
  if (time == 0) time = static_cast<int>(RoundHalfEven(inteTimeMs));
  return time;
}

int ChannelIntensitySlot(int channelCode) {
  int n = channelCode & 0xF;
  if (n == 0) n = 1;
  if (n > 4) return -1;
  const int set = (channelCode & 0xF0) == 0x10 ? 1 : 2;
  return DriverSettings::ChannelSlot(set, n);
}

void ComputePhotometry(DriverContext& ctx, const DriverProfile& profile, int channelCode, Spectrum1nm g,
                       ResultRecord& rec) {
  if (!profile.photometry || ctx.VerifyFlag != 0) return;
  const double t = rec[rr::kInteTime];
  if (!(t > 0) || !std::isfinite(t)) {
    // Without an integration time there is nothing to scale by: no light values rather than infinite ones.
    ctx.WriteLog("photometric values not computed: integration time is not positive");
    rec[rr::kFlux] = 0;
    rec[rr::kIntensity] = 0;
    rec[rr::kPower] = 0;
    return;
  }
  DriverSettings& s = ctx.Settings;
  const double sv = LuminousSum(g);
  const double sp = profile.powerIncludesInfrared ? sv + InfraredSum(g) : sv;

  const int mlm = ResolveFactorTime(s.mlmtime, t);
  const int mcd = ResolveFactorTime(s.mcdtime, t);
  const int mw = ResolveFactorTime(s.mwtime, t);
  rec[rr::kFlux] = sv * static_cast<double>(s.kmlm) * mlm / t;
  rec[rr::kIntensity] = sv * 5000 * static_cast<double>(s.kmcd) * mcd / t;
  rec[rr::kPower] = sp * 5000 * static_cast<double>(s.kmw) * mw / t;

  if (profile.perChannelIntensity) {
    const int slot = ChannelIntensitySlot(channelCode);
    if (slot >= 0) {
      const std::size_t i = static_cast<std::size_t>(slot);
      const int tc = ResolveFactorTime(s.mcdtimeChannel[i], t);
      rec[rr::kIntensity] = sv * 5000 * static_cast<double>(s.kmcdChannel[i]) * tc / t;
    }
  }
  for (int f : {rr::kFlux, rr::kIntensity, rr::kPower})
    if (!std::isfinite(rec[f])) rec[f] = 0;
}

}  // namespace kqb
