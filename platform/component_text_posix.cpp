// POSIX: the current locale's character set to and from UTF-8, by iconv.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

#include "platform/component_text.h"

namespace platform {
namespace {

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// `text` from character set `from` to `to`; a sequence that does not
// convert becomes one "?".
std::string Convert(std::string_view text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[256];
  while (in_left > 0) {
    char* next = buffer;
    size_t room = sizeof(buffer);
    const size_t done = iconv(cd, &in, &in_left, &next, &room);
    out.append(buffer, static_cast<size_t>(next - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';  // EILSEQ or EINVAL: one byte of input stands for it
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

ComponentString ToComponentText(std::string_view text) {
  if (LocaleIsUtf8()) return std::string(text);
  return Convert(text, "UTF-8", nl_langinfo(CODESET));
}

std::string FromComponentText(const ComponentString& text) {
  if (LocaleIsUtf8()) return text;
  return Convert(text, nl_langinfo(CODESET), "UTF-8");
}

}  // namespace platform
