// SPDX-License-Identifier: AGPL-3.0-or-later
// The command line of any run: reading it never fails, and the run mode
// follows the flags it found.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "request/plugin_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = SplitAtNul(data, size);
  args.insert(args.begin(), "PexaPluginPdfToImage.exe");
  const request::PluginRequest request = request::parseCommandLine(args);
  const request::RunMode mode = request::selectRunMode(request);
  if (request.install && mode != request::RunMode::Install) std::abort();
  if (!request.install && !request.remove && !request.configure &&
      mode != request::RunMode::Convert) {
    std::abort();
  }
  if (request.name.empty()) std::abort();  // the default name fills it
  return 0;
}
