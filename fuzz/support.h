// Shared by the fuzz targets: a private working folder per process, the input written as a file, and the check
// that reports a broken promise as a crash (so libFuzzer keeps the input).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kqb::fuzz {

namespace fs = std::filesystem;

// The folder a target may write into: <root>/work, made empty by Fresh(). The process's working directory,
// KQB_DRIVE_C and KQB_COMDIR point into it, so relative names and the one absolute Windows path land there.
const fs::path& Work();
// Empties the working folder and checks that nothing was written beside it since the last call.
void Fresh();

// Writes bytes as a file of the working folder and returns its path.
fs::path WriteFile(const std::string& name, std::string_view bytes);
std::string ReadFile(const fs::path& path);

// Aborts with the message when the promise does not hold.
[[noreturn]] void Broken(const char* what, const std::string& detail);

inline std::string_view AsText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

}  // namespace kqb::fuzz

#define KQB_FUZZ_CHECK(cond, detail)                                 \
  do {                                                               \
    if (!(cond)) ::kqb::fuzz::Broken(#cond, std::string() + detail); \
  } while (0)
