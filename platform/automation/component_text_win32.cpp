// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the ANSI code page to and from UTF-16.
#include "platform/automation/component_text.h"
#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"

namespace platform {

ComponentString ToComponentText(std::string_view text, bool* exact) {
  if (exact != nullptr) *exact = true;
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // A byte that is no character of the code page is taken all the same, as
  // before; only the caller who asks learns of it.
  if (exact != nullptr &&
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0) == 0) {
    *exact = false;
  }
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  }
  return wide;
}

std::string FromComponentText(const ComponentString& text, bool* exact) {
  // Without the best fit, which would quietly turn "ā" into "a": a file
  // name that differs is no more exact than one with "?" in it.
  return MarkedAnsi(text, exact);
}

}  // namespace platform
