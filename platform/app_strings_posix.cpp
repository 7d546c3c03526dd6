// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: no resources; the texts are compiled in.
#include "platform/app_strings.h"
#include "platform/internal/platform_hooks.h"

namespace platform {

std::string AppString(AppStringId id) { return BuiltInAppString(id); }

}  // namespace platform
