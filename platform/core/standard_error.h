// SPDX-License-Identifier: AGPL-3.0-or-later
// The process's standard error stream, for code that must stay silent even
// when a library it calls writes there.
#ifndef PLATFORM_CORE_STANDARD_ERROR_H_
#define PLATFORM_CORE_STANDARD_ERROR_H_

#include "platform/core/scoped_handle.h"

namespace platform {

// While an object lives, whatever this process writes to standard error goes
// nowhere; the stream is given back as it was when the object goes.
class SilencedStandardError {
 public:
  SilencedStandardError();
  ~SilencedStandardError();
  SilencedStandardError(const SilencedStandardError&) = delete;
  SilencedStandardError& operator=(const SilencedStandardError&) = delete;

 private:
  ScopedHandle saved_;  // POSIX: standard error as it was
};

}  // namespace platform

#endif  // PLATFORM_CORE_STANDARD_ERROR_H_
