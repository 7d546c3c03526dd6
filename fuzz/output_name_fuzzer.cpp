// SPDX-License-Identifier: AGPL-3.0-or-later
// An entry's output name never leads out of the output folder: it holds no
// separator, except one in first position that the entry itself began with.
#include <cstdlib>

#include "convert/convert_job.h"
#include "platform/core/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string entry(reinterpret_cast<const char*>(data), size);
  const std::string base = convert::GetOutputBaseName(entry);
  if (base.size() > entry.size()) std::abort();
  for (size_t i = 1; i < base.size(); ++i) {
    // A trail byte of a double-byte character may equal a separator; in the
    // C locale of a fuzzer run every character is one byte.
    if (platform::IsPathSeparator(base[i])) std::abort();
  }
  if (!base.empty() && platform::IsPathSeparator(base[0]) &&
      !(entry.size() > 0 && platform::IsPathSeparator(entry[0]))) {
    std::abort();
  }
  return 0;
}
