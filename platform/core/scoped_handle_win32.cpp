// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/scoped_handle.h"
#include "platform/internal/win32_support.h"

namespace platform {

// Closes a HANDLE for ScopedHandle, which filters out -1 before calling and passes CloseHandle's
// failure on only through CloseChecked.
bool OsHandleTraits::Close(intptr_t handle) {
  return CloseHandle(reinterpret_cast<HANDLE>(handle)) != FALSE;
}

}  // namespace platform
