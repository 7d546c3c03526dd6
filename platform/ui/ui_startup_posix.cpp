// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: there is no OLE. The stand-in claims the calling thread as the one
// that talks to components, which is what OLE's apartment gave the program.
#include <pthread.h>

#include "platform/ui/internal/ui_hooks.h"
#include "platform/ui/ui_startup.h"

namespace platform {
namespace {
bool g_apartment_owned = false;
pthread_t g_apartment_thread;
}  // namespace

void StartCommonControls() {}

bool StartSystemOle() {
  // Like OleInitialize, a second apartment in another thread is refused.
  if (g_apartment_owned && !pthread_equal(g_apartment_thread, pthread_self())) return false;
  g_apartment_owned = true;
  g_apartment_thread = pthread_self();
  return true;
}

void StopSystemOle() { g_apartment_owned = false; }

}  // namespace platform
