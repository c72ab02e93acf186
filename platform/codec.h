// Text encoding at the file boundary: files hold GBK (code page 936), the program works in UTF-8.
#pragma once
#include <string>
#include <string_view>

namespace kqb {

// Bytes that do not decode become '?'; never throws.
std::string GbkToUtf8(std::string_view gbk);
// Characters GBK cannot hold become '?'; never throws.
std::string Utf8ToGbk(std::string_view utf8);
// The first character of utf8 that GBK cannot hold (as UTF-8), empty when it holds all of them: a text to be saved
// is refused with it rather than written with "?" in its place.
std::string FirstCharacterOutsideGbk(std::string_view utf8);

}  // namespace kqb
