// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF header check: whatever it accepts holds "%PDF-" in the 1,023
// bytes after its leading blanks, does not start there as PostScript, and
// reads only the first kPdfLookAhead bytes.
#include <cstdlib>
#include <string_view>

#include "convert/convert_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool accepted = convert::CarriesPdfHeader(bytes);
  const std::string_view read = bytes.substr(0, convert::kPdfLookAhead);
  size_t blanks = 0;
  while (blanks < read.size() && static_cast<unsigned char>(read[blanks]) <= ' ') ++blanks;
  const std::string_view window = read.substr(blanks, convert::kPdfHeaderWindow);
  if (accepted && window.find("%PDF-") == std::string_view::npos) std::abort();
  if (accepted && (window.substr(0, 2) == "%!" || window.substr(0, 2) == "%%")) std::abort();
  if (accepted != convert::CarriesPdfHeader(read)) std::abort();
  return 0;
}
