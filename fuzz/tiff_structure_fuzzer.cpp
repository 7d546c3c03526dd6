// SPDX-License-Identifier: AGPL-3.0-or-later
// The TIFF structure check on any bytes: it never asks for a byte past the
// end of the file it was told of, accepts only a TIFF header with at least
// one page, and bytes added after a whole file leave it whole with the same
// pages.
#include <cstdlib>
#include <string>

#include "convert/tiff_structure.h"

namespace {

std::optional<uint32_t> Check(const std::string& bytes) {
  return convert::CountWholeTiffPages(bytes.size(),
                                      [&](uint64_t offset, size_t size, std::string* out) {
                                        if (offset > bytes.size() || size > bytes.size() - offset)
                                          std::abort();
                                        out->assign(bytes, static_cast<size_t>(offset), size);
                                        return true;
                                      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<uint32_t> pages = Check(bytes);
  if (!pages) return 0;
  if (*pages == 0 || *pages > convert::kMaxTiffPages) std::abort();
  if (bytes.compare(0, 4, std::string("II*\0", 4)) != 0 &&
      bytes.compare(0, 4, std::string("MM\0*", 4)) != 0) {
    std::abort();
  }
  if (Check(bytes + std::string(16, '\xff')) != pages) std::abort();
  return 0;
}
