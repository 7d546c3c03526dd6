// SPDX-License-Identifier: AGPL-3.0-or-later
// pexareg's argument parsing against a store of its own: every command
// ends with status 0 or 1, and a failure is one line that starts "ERROR:".
#include <stdlib.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/pexareg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchRegistry store;
  std::vector<std::string> args = SplitAtNul(data, size);
  if (args.size() == 1 && args[0].empty()) args.clear();
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in("");  // every question is answered No
  const int status = RunPexaReg(args, out, err, in);
  if (status != 0 && status != 1) std::abort();
  if (status == 1) {
    const std::string text = err.str();
    if (text.rfind("ERROR:", 0) != 0 || text.find('\n') != text.size() - 1) std::abort();
  }
  return 0;
}
