// A temporary driver folder and executable folder with the files a driver library reads.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "drivers/common/driver_context.h"

namespace kqb::test {

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Temporary folders: dir() stands for DriverDir, exe() for the executable's folder.
class TempFolders {
 public:
  TempFolders() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("kqb-drv-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "driver");
    std::filesystem::create_directories(root_ / "exe");
  }
  ~TempFolders() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;

  std::filesystem::path dir() const { return root_ / "driver"; }
  std::filesystem::path exe() const { return root_ / "exe"; }

 private:
  std::filesystem::path root_;
};

// "Sensitive.txt" of the simulated devices: 1100 - 0.4 r nm, falling 0.4 nm a pixel.
inline std::string SensitiveText(double c0 = 1100, double c1 = -0.4, std::string_view line7 = "1",
                                 std::string_view line8 = "36660") {
  std::string s =
      std::to_string(c0) + "\r\n" + std::to_string(c1) + "\r\n0\r\n0\r\n0\r\n0\r\n" + std::string(line7) + "\r\n";
  if (!line8.empty()) s += std::string(line8) + "\r\n";
  return s;
}

inline std::string FlatResponsivity(double f = 1.0, int lines = 2048) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += std::to_string(f) + "\r\n";
  return s;
}

// A driver context on temporary folders, with device files beside the "executable".
struct ContextFixture {
  explicit ContextFixture(const DriverProfile& p) : profile(p), ctx(p) {
    ctx.DriverDir = folders.dir();
    ctx.ExeDir = folders.exe();
    WriteAll(folders.exe() / "Sensitive.txt", SensitiveText());
    WriteAll(folders.exe() / "Scalib_CIE.txt", FlatResponsivity());
    ctx.WindowType = 2;
    ctx.Settings = DriverSettings{};
  }
  // Device data as ledquarnel holds it after opening.
  void LoadDeviceCopies() {
    ctx.Sensitive = ReadSensitiveFile(folders.exe() / "Sensitive.txt", true, profile.saturationDefault);
    ctx.Responsivity = ReadResponsivityFile(folders.exe() / "Scalib_CIE.txt");
  }

  TempFolders folders;
  const DriverProfile& profile;
  DriverContext ctx;
};

}  // namespace kqb::test
