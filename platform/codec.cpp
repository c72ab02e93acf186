#include "platform/codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace kqb {
namespace {

// One conversion descriptor per direction and thread, opened once: files are converted line by line, so opening
// a descriptor per call would cost more than the conversion.
class Descriptor {
 public:
  Descriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Descriptor() {
    if (Ok()) iconv_close(cd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

iconv_t GbkToUtf8Descriptor() {
  thread_local const Descriptor d("UTF-8", "GBK");
  return d.Ok() ? d.Get() : reinterpret_cast<iconv_t>(-1);
}

iconv_t Utf8ToGbkDescriptor() {
  thread_local const Descriptor d("GBK", "UTF-8");
  return d.Ok() ? d.Get() : reinterpret_cast<iconv_t>(-1);
}

// Converts with iconv; a sequence that cannot be converted becomes '?' and conversion goes on.
std::string Convert(iconv_t cd, std::string_view in, size_t badSkip) {
  std::string out;
  if (in.empty()) return out;
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for every text
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated sequence at the end): replace and step over.
      out.push_back('?');
      size_t skip = badSkip;
      if (badSkip == 0) {
        // UTF-8 input: step over one whole character.
        unsigned char c = static_cast<unsigned char>(*src);
        skip = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c >= 0x80 && c < 0xC0) skip = 1;
      }
      if (skip > srcLeft) skip = srcLeft;
      src += skip;
      srcLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  return Convert(GbkToUtf8Descriptor(), gbk, 1);
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert(Utf8ToGbkDescriptor(), utf8, 0);
}

std::string FirstCharacterOutsideGbk(std::string_view utf8) {
  // Quick way: the whole text comes back from GBK as it was.
  if (GbkToUtf8(Utf8ToGbk(utf8)) == utf8) return {};
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    n = std::min(n, utf8.size() - i);
    const std::string_view ch = utf8.substr(i, n);
    if (GbkToUtf8(Utf8ToGbk(ch)) != ch) return std::string(ch);
    i += n;
  }
  return std::string(utf8.substr(0, 1));
}

}  // namespace kqb
