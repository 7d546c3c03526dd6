// SPDX-License-Identifier: AGPL-3.0-or-later
// Key paths in the store: a path the store takes has Windows' shape, and
// opening or making any path never fails in any other way than saying no.
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/core/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchRegistry store;
  const std::string path(reinterpret_cast<const char*>(data), size);
  const bool valid = platform::IsValidRegistryKeyPath(path);
  if (valid && !path.empty() && path[0] == '\\') std::abort();
  size_t levels = 0;
  size_t run = 0;
  for (char c : path + '\\') {
    if (c != '\\') {
      ++run;
      continue;
    }
    if (run > platform::kMaxRegistryKeyNameChars && valid) std::abort();
    if (run > 0) ++levels;
    run = 0;
  }
  if (valid && levels > platform::kMaxRegistryKeyDepth) std::abort();
  using platform::RegistryKey;
  using platform::RegistryRoot;
  const auto opened = RegistryKey::Open(RegistryRoot::kCurrentUser, path);
  if (opened && !valid) std::abort();
  if (valid && size % 4 == 0) {
    // Some of the valid ones are made too, and found again.
    if (RegistryKey::Create(RegistryRoot::kCurrentUser, path) &&
        !RegistryKey::Open(RegistryRoot::kCurrentUser, path)) {
      std::abort();
    }
  }
  return 0;
}
