// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: descriptor 2 pointed at /dev/null and back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/core/standard_error.h"

namespace platform {

SilencedStandardError::SilencedStandardError() {
  // Text already buffered belongs before the silence.
  std::fflush(stderr);
  saved_.reset(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
  const ScopedHandle null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null.valid()) dup2(static_cast<int>(null.get()), STDERR_FILENO);
}

SilencedStandardError::~SilencedStandardError() {
  std::fflush(stderr);
  if (saved_.valid()) dup2(static_cast<int>(saved_.get()), STDERR_FILENO);
}

}  // namespace platform
