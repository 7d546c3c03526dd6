// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: character boundaries and case follow the current C locale.
#include <cctype>
#include <cwchar>

#include "platform/core/code_page.h"
#include "platform/internal/core_hooks.h"

namespace platform {

size_t CharLengthAt(std::string_view text, size_t pos) {
  const size_t left = text.size() - pos;
  if (left <= 1) return 1;
  if (const LeadByteTest test = LeadByteTestOverride())
    return test(static_cast<unsigned char>(text[pos])) ? 2 : 1;
  std::mbstate_t state{};
  const size_t n = std::mbrlen(text.data() + pos, left, &state);
  // (size_t)-1 invalid, -2 incomplete, 0 for a NUL byte: one byte each.
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) return 1;
  return n;
}

bool LostInCodePage(std::string_view) { return false; }

std::string UpperCaseText(std::string_view text) {
  return UpperCaseSingleBytes(
      text, [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
}

}  // namespace platform
