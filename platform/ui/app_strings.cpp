// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/ui/app_strings.h"

#include "platform/ui/internal/ui_hooks.h"
#include "res/resource.h"

namespace platform {

// The Windows AppString hands these ids straight to LoadStringA, so a number that drifted from the
// resource header would fetch another text or none; the build stops instead.
static_assert(kStringCannotLoadPort == IDS_CANNOT_LOAD_PORT &&
                  kStringCannotDetectPrinters == IDS_CANNOT_DETECT_PRINTERS &&
                  kStringFailed == IDS_FAILED &&
                  kStringCannotSaveSettings == IDS_CANNOT_SAVE_SETTINGS &&
                  kStringCannotReadSettings == IDS_CANNOT_READ_SETTINGS,
              "the ids of res/resource.h");

// Serves as the whole table on POSIX and as the fallback on Windows when LoadStringA finds
// nothing.
std::string BuiltInAppString(AppStringId id) {
  switch (id) {
    case kStringCannotLoadPort:
      return IDS_CANNOT_LOAD_PORT_TEXT;
    case kStringCannotDetectPrinters:
      return IDS_CANNOT_DETECT_PRINTERS_TEXT;
    case kStringFailed:
      return IDS_FAILED_TEXT;
    case kStringCannotSaveSettings:
      return IDS_CANNOT_SAVE_SETTINGS_TEXT;
    case kStringCannotReadSettings:
      return IDS_CANNOT_READ_SETTINGS_TEXT;
  }
  // Reached only by a value outside the enumerators, such as a cast number.
  return std::string();
}

}  // namespace platform
