// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the product is a GUI-subsystem program, whose standard error goes
// nowhere already, and the interpreter's error output is taken by the
// callback. Nothing to do.
#include "platform/core/standard_error.h"

namespace platform {

SilencedStandardError::SilencedStandardError() = default;

SilencedStandardError::~SilencedStandardError() = default;

}  // namespace platform
