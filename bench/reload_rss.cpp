// SPDX-License-Identifier: AGPL-3.0-or-later
// Resident memory of one process that converts the same PDF many times over,
// each time as a conversion job of its own, so that each turn loads the
// interpreter library afresh and unloads it again. Whatever a reload leaves
// behind shows up as growth between the first turn and the last.
//
// Usage: reload_rss <job folder> <pdf name> [turns, default 50]
// The registry (PEXA_REGISTRY_DIR) must name the interpreter already.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "convert/convert_job.h"
#include "platform/core/file_system.h"
#include "request/plugin_request.h"

namespace {

// VmRSS of this process in KiB, from /proc; -1 when it cannot be read.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    long kib = -1;
    fields >> kib;
    return kib;
  }
  return -1;
}

bool IsReported(int turn, int turns) {
  return turn == 1 || turn == 2 || turn == 5 || turn == 10 || turn == 20 || turn == turns;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: reload_rss <job folder> <pdf name> [turns]\n");
    return 2;
  }
  const int turns = argc > 3 ? std::atoi(argv[3]) : 50;
  if (turns < 1) return 2;

  request::PluginRequest request;
  request.printer = "reload_rss";
  request.folder = argv[1];
  request.files = {argv[2]};
  std::string output = request.folder + platform::PathSeparator() + argv[2];
  output = output.substr(0, output.rfind('.')) + ".tif";

  long first = -1;
  long last = -1;
  for (int turn = 1; turn <= turns; ++turn) {
    // Not there before the first turn; a file that stays fails the check below.
    static_cast<void>(platform::DeleteOneFile(output));
    convert::ConvertJob(request);
    if (!platform::PathExists(output)) {
      std::fprintf(stderr, "reload_rss: turn %d wrote no %s\n", turn, output.c_str());
      return 1;
    }
    last = ResidentKib();
    if (turn == 1) first = last;
    if (IsReported(turn, turns)) std::printf("after file %d: %ld KiB\n", turn, last);
  }
  std::printf("rss_after_1_kib=%ld rss_after_%d_kib=%ld growth_kib=%ld\n", first, turns, last,
              last - first);
  return 0;
}
