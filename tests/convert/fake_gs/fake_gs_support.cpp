#include "fake_gs_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake_gs {
namespace {

// Lets the tests see each real load and unload of the library: the static
// constructor runs when it is mapped, the destructor when it really goes.
struct LoadLogger {
  LoadLogger() { Log("load"); }
  ~LoadLogger() { Log("unload"); }
};
LoadLogger g_load_logger;

}  // namespace

void Log(const char* format, ...) {
  const char* path = std::getenv("PEXA_FAKE_GS_LOG");
  if (path == nullptr || *path == '\0') return;
  // Binary, so that every platform writes "\n" alone.
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

int EnvironmentInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' ? static_cast<int>(value) : fallback;
}

bool ChosenRun(int argc, char** argv) {
  const char* only_for = std::getenv("PEXA_FAKE_GS_ONLY_FOR");
  if (only_for == nullptr || *only_for == '\0') return true;
  if (argv == nullptr || argc < 1 || argv[argc - 1] == nullptr) return false;
  const size_t length = std::strlen(argv[argc - 1]);
  const size_t suffix = std::strlen(only_for);
  return length >= suffix && std::strcmp(argv[argc - 1] + length - suffix, only_for) == 0;
}

void LogArguments(int argc, char** argv, bool with_argv_null) {
  if (argv == nullptr) return;
  for (int i = 0; i < argc; ++i) {
    Log("arg %d %s", i, argv[i] != nullptr ? argv[i] : "(null)");
  }
  if (with_argv_null) Log("argv-null %d", argc >= 0 && argv[argc] == nullptr ? 1 : 0);
}

}  // namespace fake_gs
