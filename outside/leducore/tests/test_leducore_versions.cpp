// leducore and leducorespecal share export names with other arguments. Both loaded globally into one process,
// each name is still reachable in each library by its version, and each resolves into its own library.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string LibraryOf(void* address) {
  Dl_info info{};
  if (!address || !::dladdr(address, &info) || !info.dli_fname) return "";
  const std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

TEST(LeducoreVersions, BothLoadedGloballyEachNameResolvesIntoItsOwnLibrary) {
  const char* bin = std::getenv("KQB_TEST_BIN");
  ASSERT_NE(bin, nullptr);
  void* core = ::dlopen((std::string(bin) + "/libleducore.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(core, nullptr) << ::dlerror();
  void* specal = ::dlopen((std::string(bin) + "/libleducorespecal.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(specal, nullptr) << ::dlerror();
  for (const char* name : {"UcoreOpen", "ucoreColorTest", "ucoreGetBack"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LibraryOf(::dlvsym(RTLD_DEFAULT, name, "LEDUCORE_1.0")), "libleducore.so");
    EXPECT_EQ(LibraryOf(::dlvsym(RTLD_DEFAULT, name, "LEDUCORESPECAL_1.0")), "libleducorespecal.so");
  }
  // Each library's own names, and none of the other's.
  EXPECT_EQ(LibraryOf(::dlvsym(RTLD_DEFAULT, "ucoreconverion", "LEDUCORESPECAL_1.0")), "libleducorespecal.so");
  EXPECT_EQ(::dlvsym(RTLD_DEFAULT, "ucoreconverion", "LEDUCORE_1.0"), nullptr);
  EXPECT_EQ(LibraryOf(::dlvsym(RTLD_DEFAULT, "UcoreGetWaveData", "LEDUCORE_1.0")), "libleducore.so");
  EXPECT_EQ(::dlvsym(RTLD_DEFAULT, "UcoreGetWaveData", "LEDUCORESPECAL_1.0"), nullptr);
}
