// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the current locale's character set to and from UTF-8, by iconv.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/automation/component_text.h"

namespace platform {
namespace {

// The C locale's text is taken as UTF-8, as most of the system's tools now
// take it: its own character set, ASCII, would turn every other character
// of a printer's name or folder into "?".
bool LocaleIsUtf8() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    return true;
  }
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// `text` from character set `from` to `to`; a sequence that does not
// convert becomes one "?".
std::string Convert(std::string_view text, const char* to, const char* from, bool* exact) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (exact != nullptr) *exact = false;
    return std::string(text);
  }
  std::string out;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[256];
  while (in_left > 0) {
    char* next = buffer;
    size_t room = sizeof(buffer);
    const size_t done = iconv(cd, &in, &in_left, &next, &room);
    out.append(buffer, static_cast<size_t>(next - buffer));
    // A count above 0: characters were changed into others that differ.
    if (done != 0 && done != static_cast<size_t>(-1) && exact != nullptr) *exact = false;
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      if (exact != nullptr) *exact = false;
      out += '?';  // EILSEQ or EINVAL: one byte of input stands for it
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

ComponentString ToComponentText(std::string_view text, bool* exact) {
  if (exact != nullptr) *exact = true;
  if (LocaleIsUtf8()) return std::string(text);
  return Convert(text, "UTF-8", nl_langinfo(CODESET), exact);
}

std::string FromComponentText(const ComponentString& text, bool* exact) {
  if (exact != nullptr) *exact = true;
  if (LocaleIsUtf8()) return text;
  return Convert(text, nl_langinfo(CODESET), "UTF-8", exact);
}

}  // namespace platform
