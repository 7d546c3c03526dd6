// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/core/error.h"

#include "platform/internal/core_hooks.h"

namespace platform {

// Text the error carries is returned as it stands, or replaced when empty; system codes go to the
// platform's own SystemErrorText.
std::string Error::Describe() const {
  switch (kind_) {
    case Kind::kNone:
      return "no error";
    case Kind::kText:
    case Kind::kCorrupt:
      return text_.empty() ? "unknown error" : text_;
    default:
      return SystemErrorText(kind_, code_);
  }
}

}  // namespace platform
