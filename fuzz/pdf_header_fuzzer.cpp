// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF header check: whatever it accepts holds "%PDF-" in its first
// 1,024 bytes, does not start as PostScript, and reads only that window.
#include <cstdlib>
#include <string_view>

#include "convert/convert_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool accepted = CarriesPdfHeader(bytes);
  const std::string_view window = bytes.substr(0, kPdfHeaderWindow);
  if (accepted && window.find("%PDF-") == std::string_view::npos) std::abort();
  if (accepted && (window.substr(0, 2) == "%!" || window.substr(0, 2) == "%%")) std::abort();
  if (accepted != CarriesPdfHeader(window)) std::abort();
  return 0;
}
