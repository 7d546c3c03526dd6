// Windows: character boundaries and case follow the ANSI code page.
#include "platform/code_page.h"

#include "platform/win32_support.h"

namespace platform {

LeadByteTest LeadByteTestOverride();

size_t CharLengthAt(std::string_view text, size_t pos) {
  const size_t left = text.size() - pos;
  if (left <= 1) return 1;
  const unsigned char byte = static_cast<unsigned char>(text[pos]);
  const LeadByteTest test = LeadByteTestOverride();
  const bool lead = test != nullptr ? test(byte) : IsDBCSLeadByte(byte) != FALSE;
  return lead ? 2 : 1;
}

std::string UpperCaseText(std::string_view text) {
  std::string upper(text);
  if (LeadByteTestOverride() != nullptr) {
    // A test code page: fold ASCII only and step over its double-byte pairs.
    for (size_t pos = 0; pos < upper.size();) {
      const size_t n = CharLengthAt(upper, pos);
      if (n == 1 && upper[pos] >= 'a' && upper[pos] <= 'z') upper[pos] -= 'a' - 'A';
      pos += n;
    }
    return upper;
  }
  // CharUpperBuffA knows the code page's case rules and its double-byte
  // characters; it works in place on a buffer that may hold NULs.
  if (!upper.empty()) CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

}  // namespace platform
