#include "platform/exception_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace kqb {

namespace {

std::string Demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

}  // namespace

std::string CurrentExceptionText() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string text = type ? Demangled(type->name()) : std::string("unknown exception");
  try {
    const std::exception_ptr current = std::current_exception();
    if (current) std::rethrow_exception(current);
  } catch (const std::exception& e) {
    text += ": ";
    text += e.what();
  } catch (...) {
    // Not a std::exception: its type is all there is to say.
  }
  return text;
}

}  // namespace kqb
