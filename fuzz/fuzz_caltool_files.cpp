// The calibration tools' files: "gpdb.kqb" (lamp colour temperature and integration time) and "Specal.ini"
// [Specal] GpType. The first byte picks the file. A damaged lamp file gives a message and no data; the tools never
// write while reading.
#include <string>

#include "caltools/common/cal_settings.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 1) return 0;
  Fresh();
  const std::string_view text = AsText(data + 1, size - 1);
  if (data[0] & 1) {
    const auto p = WriteFile("gpdb.kqb", text);
    const kqb::cal::LampParse a = kqb::cal::ParseLampData(text);
    const kqb::cal::LampParse b = kqb::cal::ReadLampFile(p);
    KQB_FUZZ_CHECK(a.data.has_value() == a.error.empty(), "data and message both or neither");
    KQB_FUZZ_CHECK(a.data.has_value() == b.data.has_value() && a.error == b.error, "file and text read otherwise");
    if (a.data) KQB_FUZZ_CHECK(a.data->cctK == b.data->cctK && a.data->timeMs == b.data->timeMs, "values differ");
    KQB_FUZZ_CHECK(ReadFile(p) == text, "reading changed the file");
  } else {
    const auto p = WriteFile("Specal.ini", text);
    (void)kqb::cal::ReadGpType(Work());
    KQB_FUZZ_CHECK(ReadFile(p) == text, "reading changed the file");
  }
  return 0;
}
