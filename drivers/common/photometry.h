// Photometric values of the colour computation: luminous flux (lm), luminous intensity (mcd) and radiant
// power (mW), each scaled by its calibration factor of [DINGBIAO] and the ratio of its reference time to the
// measurement's integration time. Fills record fields 716 to 718.
#pragma once
#include "drivers/common/cri.h"
#include "drivers/common/driver_context.h"
#include "drivers/common/result_record.h"

namespace kqb {

// Sv: the 1-nm spectrum weighted with V(lambda) at 380, 390, ..., 780 nm.
double LuminousSum(Spectrum1nm g);
// The plain 1-nm values of 781 to 980 nm.
double InfraredSum(Spectrum1nm g);

// A reference time of 0 means the measurement's own time: it is replaced in the library's settings by the
// rounded integration time (until the settings file is read again) and returned.
int ResolveFactorTime(int& time, double inteTimeMs);

// Intensity factor slot for a channel code (ledquarnel): low four bits n (0 counts as 1) from 1 to 4, set 1
// when the next four bits are 1, else set 2; -1 for low bits 5 to 15 (the general kmcd then holds).
int ChannelIntensitySlot(int channelCode);

// Runs the stage for a build (profile; ctx holds the library's settings), skipped (fields untouched) for builds without
// photometry and while VerifyFlag is set. The integration time is record field 13; when it is not positive the three
// fields are 0 and no reference time is replaced.
void ComputePhotometry(DriverContext& ctx, const DriverProfile& profile, int channelCode, Spectrum1nm g,
                       ResultRecord& rec);

}  // namespace kqb
