// SPDX-License-Identifier: AGPL-3.0-or-later
// Start-up and shutdown of the system's UI and component services: the
// common controls and OLE on Windows, their stand-ins elsewhere.
#ifndef PLATFORM_UI_UI_STARTUP_H_
#define PLATFORM_UI_UI_STARTUP_H_

#include <functional>

namespace platform {

// Registers the common-control window classes. The outcome does not matter
// to the caller.
void StartCommonControls();

// Starts OLE for the calling thread (single-threaded apartment) and arranges
// for it to stop in StopOle. False when it cannot be started.
bool StartOle();

// Stops OLE when StartOle succeeded; otherwise does nothing.
void StopOle();

// Replaces StartOle's real work while it lives, for tests of the failure
// road; the start-up in place before comes back when it ends. An empty
// function stands for the real work.
class ScopedOleStartup {
 public:
  explicit ScopedOleStartup(std::function<bool()> startup);
  ~ScopedOleStartup();
  ScopedOleStartup(const ScopedOleStartup&) = delete;
  ScopedOleStartup& operator=(const ScopedOleStartup&) = delete;

 private:
  std::function<bool()> previous_;
};

}  // namespace platform

#endif  // PLATFORM_UI_UI_STARTUP_H_
