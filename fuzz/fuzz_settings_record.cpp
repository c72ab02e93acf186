// The 448-byte test-settings record "*.set": a damaged or short file is refused and leaves the record in force
// exactly as it was; a record read encodes back to the bytes it came from and decodes to itself again.
#include <string>

#include "app/engine/settings_record.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  Fresh();
  const std::string_view bytes = AsText(data, size);

  // A record in force that differs from anything decoded: the reserved bytes and every field set to 7.
  kqb::TSettingsRecord inForce;
  const std::string sevens(448, '\x07');
  KQB_FUZZ_CHECK(kqb::DecodeSettingsRecord(sevens, inForce) == kqb::SettingsRecordError::None, "sevens refused");
  const std::string before = kqb::EncodeSettingsRecord(inForce);

  const auto path = WriteFile("station.set", bytes);
  kqb::TSettingsRecord r = inForce;
  const kqb::SettingsRecordError e = kqb::ReadSettingsRecordFile(path, r);
  if (e != kqb::SettingsRecordError::None) {
    KQB_FUZZ_CHECK(kqb::EncodeSettingsRecord(r) == before, "a refused file changed the record in force");
    KQB_FUZZ_CHECK(!kqb::SettingsRecordErrorText(e, false).empty(), "no message for a refused file");
    return 0;
  }
  KQB_FUZZ_CHECK(size >= 448, "a record of " + std::to_string(size) + " bytes was taken");
  const std::string encoded = kqb::EncodeSettingsRecord(r);
  KQB_FUZZ_CHECK(encoded == bytes.substr(0, 448), "the record does not encode back to its bytes");
  // Saved and read again: the same record.
  const auto saved = Work() / "saved.set";
  KQB_FUZZ_CHECK(kqb::WriteSettingsRecordFile(saved, r), "the save failed");
  kqb::TSettingsRecord again = inForce;
  KQB_FUZZ_CHECK(kqb::ReadSettingsRecordFile(saved, again) == kqb::SettingsRecordError::None, "saved record refused");
  KQB_FUZZ_CHECK(kqb::EncodeSettingsRecord(again) == encoded, "the saved record reads back otherwise");
  return 0;
}
