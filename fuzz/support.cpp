#include "fuzz/support.h"

#include "platform/fileio.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kqb::fuzz {
namespace {

struct Folders {
  fs::path root, work;
  Folders() {
    root = fs::temp_directory_path() / ("kqb-fuzz-" + std::to_string(::getpid()));
    work = root / "work";
    fs::remove_all(root);
    fs::create_directories(work);
    fs::current_path(work);
    ::setenv("KQB_DRIVE_C", work.c_str(), 1);
    ::setenv("KQB_COMDIR", work.c_str(), 1);
    ::setenv("KQB_LOG_QUIET", "1", 1);
    std::atexit([] { std::error_code ec; fs::remove_all(Get().root, ec); });
  }
  static Folders& Get() {
    static Folders f;
    return f;
  }
};

}  // namespace

const fs::path& Work() { return Folders::Get().work; }

void Fresh() {
  Folders& f = Folders::Get();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(f.root, ec))
    if (e.path() != f.work) Broken("nothing is written outside the working folder", e.path().string());
  if (fs::current_path(ec) != f.work) Broken("the working directory stays", fs::current_path(ec).string());
  for (const auto& e : fs::directory_iterator(f.work, ec)) fs::remove_all(e.path(), ec);
}

fs::path WriteFile(const std::string& name, std::string_view bytes) {
  const fs::path p = Work() / name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return p;
}

std::string ReadFile(const fs::path& path) { return ReadFileBytes(path).value_or(""); }

void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\nbroken: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace kqb::fuzz
