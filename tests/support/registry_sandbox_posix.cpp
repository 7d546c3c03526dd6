// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the store of each sandbox is a pair of files in its own folder.
#include "support/test_support.h"

namespace testing_support {

RegistrySandbox::RegistrySandbox() {
  // Read by the store at every open, and inherited by helper processes.
  environment_.Set("PEXA_REGISTRY_DIR", dir_.path());
}

RegistrySandbox::~RegistrySandbox() = default;

void JoinRegistrySandbox() {}

}  // namespace testing_support
