#include "app/engine/spectrometer_types.h"

#include "adapters/LumivaneEmission/LumivaneEmission.h"
#include "drivers/halvex/halvex.h"
#include "drivers/ledquarnel/ledquarnel.h"
#include "drivers/ledtormix/ledtormix.h"
#include "outside/leducore/leducore.h"

namespace kqb {

static_assert(sizeof(EmissionRecord) == sizeof(::EmissionRecord) && EmissionRecord::kCount == er::kCount &&
                  EmissionRecord::kSpectrum == er::kSpectrum,
              "the acquisition's emission record is the adapter's");

AcquisitionPath PathOfType(int type) {
  struct Row {
    int first, last;
    AcquisitionPath path;
  };
  static constexpr Row kTable[] = {
      {1, 8, AcquisitionPath::HalvexSerial}, {9, 9, AcquisitionPath::Leducore},
      {10, 10, AcquisitionPath::HalvexUsb},  {11, 11, AcquisitionPath::Ledtormix},
      {12, 12, AcquisitionPath::Ledquarnel}, {13, 13, AcquisitionPath::Emission},
  };
  for (const Row& r : kTable)
    if (type >= r.first && type <= r.last) return r.path;
  return AcquisitionPath::None;
}

namespace {

class Linked final : public SpectrometerCalls {
 public:
  int32_t SetInteTime(int32_t port, int32_t t) override { return ::SetInteTime(port, t); }
  int32_t ColorTest(int32_t port, double* rec, double dx, double dy, int32_t w, int32_t fm) override {
    return ::ColorTest(port, rec, dx, dy, w, fm);
  }
  int32_t GetBack(int32_t port, int32_t t, int32_t fm) override { return ::GetBack(port, t, fm); }
  int32_t usbColorTest(int32_t dev, int32_t t, double* rec, double dx, double dy, int32_t w) override {
    return ::usbColorTest(dev, t, rec, dx, dy, w);
  }
  int32_t ucoreGetBack(int32_t dev, int32_t us) override { return ::ucoreGetBack(dev, us); }
  int32_t ucoreColorTest(int32_t dev, int32_t us, double* rec, double dx, double dy, int32_t w) override {
    return ::ucoreColorTest(dev, us, rec, dx, dy, w);
  }
  int32_t tormixGetBack(int32_t t) override { return ::tormixGetBack(t); }
  int32_t tormixColorTest(int32_t t, double* rec, double dx, double dy, int32_t w) override {
    return ::tormixColorTest(t, rec, dx, dy, w);
  }
  int32_t quarnelGetBack(int32_t ch, int32_t t) override { return ::quarnelGetBack(ch, t); }
  int32_t quarnelColorTest(int32_t ch, int32_t t, double* rec, double dx, double dy, int32_t w) override {
    return ::quarnelColorTest(ch, t, rec, dx, dy, w);
  }
  int32_t RQ_Emission_DarkStorage(float t, int32_t avg, int32_t hw) override {
    return ::RQ_Emission_DarkStorage(t, avg, hw);
  }
  // record: the acquisition's EmissionRecord, laid out as the adapter's.
  int32_t RQ_Emission_GetData(float t, int32_t avg, int32_t hw, float dx, float dy, float* record) override {
    return ::RQ_Emission_GetData(t, avg, hw, dx, dy, record);
  }
};

}  // namespace

bool HasOpeningStep(int type) { return type == 9 || type == 11 || type == 12 || type == 13; }

int32_t OpenLinkedSpectrometer(int type) {
  switch (type) {
    case 9: return UcoreOpen();
    case 11: return tormixopen();
    case 12: return quarnelopen();
    case 13: return RQ_Emission_Init();
    default: return kDeviceNotAvailable;
  }
}

bool LinkedOpenFailed(int type, int32_t result) { return type == 9 ? result == 0 : result != 0; }

void CloseLinkedSpectrometer(int type) {
  switch (type) {
    case 9: UcoreClose(); break;
    case 11: tormixClose(); break;
    case 12: quarnelClose(); break;
    default: break;
  }
}

SpectrometerCalls& LinkedSpectrometers() {
  static Linked linked;
  return linked;
}

}  // namespace kqb
