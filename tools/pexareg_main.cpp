// SPDX-License-Identifier: AGPL-3.0-or-later
// pexareg: see tools/pexareg.h.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/pexareg.h"

// Hands the arguments after argv[0] to RunPexaReg and exits with its result.
int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunPexaReg(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // Exceptions end like other failures, with ERROR: and status 1, instead of std::terminate.
    std::cerr << "ERROR: " << e.what() << "\n";
    return 1;
  }
}
