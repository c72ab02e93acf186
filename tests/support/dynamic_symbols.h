// The names a shared library exports, for the tests that hold each library to its export table: the defined
// dynamic symbols nm lists, version nodes left out and "@version" suffixes taken off. Empty when nm cannot run.
#pragma once
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace kqb::testing {

inline std::set<std::string> DynamicSymbols(const std::string& lib) {
  std::set<std::string> out;
  const std::string cmd = "nm -D --defined-only '" + lib + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string addr, type, name;
    if (!(in >> addr >> type >> name) || type == "A") continue;  // "A": a version node, no export
    out.insert(name.substr(0, name.find('@')));
  }
  ::pclose(p);
  return out;
}

}  // namespace kqb::testing
