// SPDX-License-Identifier: AGPL-3.0-or-later
#include <unistd.h>

#include "platform/core/scoped_handle.h"

namespace platform {

// Not retried on EINTR: on Linux the descriptor is gone whatever close says.
bool OsHandleTraits::Close(intptr_t handle) { return close(static_cast<int>(handle)) == 0; }

}  // namespace platform
