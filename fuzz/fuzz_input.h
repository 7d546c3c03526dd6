// SPDX-License-Identifier: AGPL-3.0-or-later
// Splitting a fuzzer's bytes into words, shared by the targets.
#ifndef FUZZ_FUZZ_INPUT_H_
#define FUZZ_FUZZ_INPUT_H_

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The input cut at each NUL byte: an argument vector needs no other rule,
// and every byte but NUL can stand in an argument.
inline std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  return words;
}

// A registry store of the fuzzer's own, in a temporary folder, for the
// whole run; removed when the run ends.
struct ScratchRegistry {
  ScratchRegistry() {
    char pattern[] = "/tmp/pexa-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    setenv("PEXA_REGISTRY_DIR", pattern, 1);
  }
  ~ScratchRegistry() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
};

#endif  // FUZZ_FUZZ_INPUT_H_
