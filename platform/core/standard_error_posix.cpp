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
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
}

SilencedStandardError::~SilencedStandardError() {
  std::fflush(stderr);
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}

}  // namespace platform
