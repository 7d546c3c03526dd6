// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: character boundaries and case follow the ANSI code page.
#include "platform/core/code_page.h"
#include "platform/internal/core_hooks.h"
#include "platform/internal/win32_support.h"

namespace platform {

size_t CharLengthAt(std::string_view text, size_t pos) {
  const size_t left = text.size() - pos;
  if (left <= 1) return 1;
  const unsigned char byte = static_cast<unsigned char>(text[pos]);
  const LeadByteTest test = LeadByteTestOverride();
  const bool lead = test != nullptr ? test(byte) : IsDBCSLeadByte(byte) != FALSE;
  return lead ? 2 : 1;
}

bool LostInCodePage(std::string_view text) {
  const size_t from = text.substr(0, 4) == "\\\\?\\" ? 4 : 0;
  return FindCharInText(text, '?', from) != std::string_view::npos;
}

std::string UpperCaseText(std::string_view text) {
  if (LeadByteTestOverride() != nullptr) {
    // A test code page that the system does not know: fold ASCII only.
    return UpperCaseSingleBytes(
        text, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  }
  std::string upper(text);
  // CharUpperBuffA knows the code page's case rules and its double-byte
  // characters; it works in place on a buffer that may hold NULs.
  if (!upper.empty()) CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

}  // namespace platform
