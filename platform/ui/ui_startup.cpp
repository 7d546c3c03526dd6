// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/ui/ui_startup.h"

#include <utility>

#include "platform/ui/internal/ui_hooks.h"

namespace platform {

namespace {
std::function<bool()>& TestStartup() {
  static std::function<bool()> startup;
  return startup;
}
// Starts are not counted: a repeated StartOle just returns true, and one StopOle ends them all.
bool g_ole_started = false;
bool g_system_ole = false;
}  // namespace

ScopedOleStartup::ScopedOleStartup(std::function<bool()> startup)
    : previous_(std::exchange(TestStartup(), std::move(startup))) {}

ScopedOleStartup::~ScopedOleStartup() { TestStartup() = std::move(previous_); }

bool StartOle() {
  if (g_ole_started) return true;
  g_system_ole = !TestStartup();
  // A failed start leaves the flag false, so a later call tries again.
  g_ole_started = g_system_ole ? StartSystemOle() : TestStartup()();
  return g_ole_started;
}

void StopOle() {
  if (!g_ole_started) return;
  // Uses the choice made at start, so a test's start-up never stops the real OLE, even if its
  // scope has ended.
  if (g_system_ole) StopSystemOle();
  g_ole_started = false;
}

}  // namespace platform
