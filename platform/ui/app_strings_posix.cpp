// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: no resources; the texts are compiled in.
#include "platform/ui/app_strings.h"
#include "platform/ui/internal/ui_hooks.h"

namespace platform {

std::string AppString(AppStringId id) { return BuiltInAppString(id); }

}  // namespace platform
