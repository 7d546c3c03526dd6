// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/code_page.h"

#include <utility>

#include "platform/internal/core_hooks.h"

namespace platform {
namespace {
// Holds the replaceable lead-byte test and the text scans built on CharLengthAt. A
// ScopedLeadByteTest swaps this pointer and puts the old one back, so nested ones must end in
// reverse order.
LeadByteTest g_lead_byte_test = nullptr;
}  // namespace

ScopedLeadByteTest::ScopedLeadByteTest(LeadByteTest test)
    : previous_(std::exchange(g_lead_byte_test, test)) {}

ScopedLeadByteTest::~ScopedLeadByteTest() { g_lead_byte_test = previous_; }

LeadByteTest LeadByteTestOverride() { return g_lead_byte_test; }

std::string UpperCaseSingleBytes(std::string_view text, char (*upper)(char)) {
  std::string result(text);
  for (size_t pos = 0; pos < result.size();) {
    const size_t length = CharLengthAt(result, pos);
    if (length == 1) result[pos] = upper(result[pos]);
    pos += length;
  }
  return result;
}

// `from` must be the start of a character, or the steps fall out of line with the text.
size_t FindCharInText(std::string_view text, char c, size_t from) {
  for (size_t pos = from; pos < text.size(); pos += CharLengthAt(text, pos)) {
    if (text[pos] == c) return pos;
  }
  return std::string_view::npos;
}

// Scans forward and remembers the last match, because a trail byte cannot be told apart going
// backwards: if 0x83 is a lead byte, the 0x5C after it is never tested.
size_t FindLastInText(std::string_view text, const std::function<bool(char)>& pred) {
  size_t found = std::string_view::npos;
  for (size_t pos = 0; pos < text.size(); pos += CharLengthAt(text, pos)) {
    if (pred(text[pos])) found = pos;
  }
  return found;
}

size_t FindLastCharInText(std::string_view text, char c) {
  return FindLastInText(text, [c](char ch) { return ch == c; });
}

}  // namespace platform
