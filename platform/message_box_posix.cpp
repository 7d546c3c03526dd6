// POSIX: no toolkit is loaded for messages yet, so they go to standard error.
#include <cstdio>
#include <string>

#include "platform/internal/platform_hooks.h"

namespace platform {

void ShowSystemMessage(const std::string& caption, const std::string& text, unsigned /*icon*/) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace platform
