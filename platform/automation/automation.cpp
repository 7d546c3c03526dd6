// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/automation/automation.h"

#include <utility>

namespace platform {

// The source is left with neither object nor module, so its destructor has nothing to release.
AutomationObject::AutomationObject(AutomationObject&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)),
      module_(std::exchange(other.module_, std::nullopt)) {}

AutomationObject& AutomationObject::operator=(AutomationObject&& other) noexcept {
  if (this != &other) {
    // The old object must be released through its own module, before module_ is replaced.
    Reset();
    object_ = std::exchange(other.object_, nullptr);
    module_ = std::exchange(other.module_, std::nullopt);
  }
  return *this;
}

AutomationObject::~AutomationObject() { Reset(); }

}  // namespace platform
