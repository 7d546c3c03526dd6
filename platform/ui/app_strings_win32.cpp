// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the executable's string table.
#include "platform/internal/win32_support.h"
#include "platform/ui/app_strings.h"
#include "platform/ui/internal/ui_hooks.h"

namespace platform {

std::string AppString(AppStringId id) {
  char text[256] = {};
  // LoadStringA answers the length copied, 0 when the module has no such
  // string (a test executable carries no string table).
  const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof(text));
  if (length <= 0) return BuiltInAppString(id);
  return std::string(text, static_cast<size_t>(length));
}

}  // namespace platform
