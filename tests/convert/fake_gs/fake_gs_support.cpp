// SPDX-License-Identifier: AGPL-3.0-or-later
#include "fake_gs_support.h"

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#if !defined(_WIN32)
extern char** environ;
#endif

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

std::string Resolved(const char* arg) {
  std::string text = arg != nullptr ? arg : "(null)";
#if !defined(_WIN32)
  const size_t at = text.find("/proc/self/fd/");
  if (at != std::string::npos) {
    char target[4096];
    const ssize_t n = readlink(text.c_str() + at, target, sizeof(target) - 1);
    if (n > 0) text = text.substr(0, at) + std::string(target, static_cast<size_t>(n));
  }
#endif
  return text;
}

bool ChosenRun(int argc, char** argv) {
  const char* only_for = std::getenv("PEXA_FAKE_GS_ONLY_FOR");
  if (only_for == nullptr || *only_for == '\0') return true;
  if (argv == nullptr || argc < 1 || argv[argc - 1] == nullptr) return false;
  const std::string input = Resolved(argv[argc - 1]);
  const size_t suffix = std::strlen(only_for);
  return input.size() >= suffix && input.compare(input.size() - suffix, suffix, only_for) == 0;
}

void LogArguments(int argc, char** argv, bool with_argv_null) {
  if (argv == nullptr) return;
  for (int i = 0; i < argc; ++i) Log("arg %d %s", i, Resolved(argv[i]).c_str());
  if (with_argv_null) Log("argv-null %d", argc >= 0 && argv[argc] == nullptr ? 1 : 0);
}

void WriteOutput(int argc, char** argv) {
  if (argv == nullptr) return;
  static const char kOption[] = "-sOutputFile=";
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr || std::strncmp(argv[i], kOption, sizeof(kOption) - 1) != 0) continue;
    // "%%" in the name stands for "%", as the interpreter reads it.
    std::string path;
    for (const char* c = argv[i] + sizeof(kOption) - 1; *c != '\0'; ++c) {
      path += *c;
      if (c[0] == '%' && c[1] == '%') ++c;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    // PEXA_FAKE_GS_OUTPUT, when set, is written instead ("<none>":
    // nothing, as a full disk would leave it; Windows cannot hold an empty
    // variable).
    const char* chosen = std::getenv("PEXA_FAKE_GS_OUTPUT");
    if (chosen != nullptr) {
      if (std::strcmp(chosen, "<none>") != 0) std::fputs(chosen, file);
    } else {
      std::fwrite(kOutputBytes, 1, sizeof(kOutputBytes) - 1, file);
    }
    std::fclose(file);
  }
}

namespace {

#if defined(__linux__)
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    --count;  // the listing's own
  }
  return count;
}

long ResidentKib() {
  long kib = -1;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
  }
  return kib;
}
#else
int OpenDescriptors() { return -1; }
long ResidentKib() { return -1; }
#endif

// The bytes of the environment that the interpreter was given.
unsigned long EnvironmentBytes() {
  unsigned long bytes = 0;
#if !defined(_WIN32)
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    bytes += static_cast<unsigned long>(std::strlen(*entry)) + 1;
  }
#endif
  return bytes;
}

// A recursion that the compiler cannot turn into a loop: it ends when the
// stack does.
volatile int g_depth_limit = 1 << 30;
__attribute__((noinline)) int Recurse(volatile char* previous, int depth) {
  volatile char frame[512];
  frame[0] = previous != nullptr ? previous[0] : 1;
  if (depth >= g_depth_limit) return frame[0];
  return Recurse(frame, depth + 1) + frame[1];
}

// Holds the lock of the heap, for good, as a thread that stopped inside
// malloc would, and sleeps.
[[noreturn]] void HangInTheAllocator() {
#if defined(_WIN32)
  HeapLock(GetProcessHeap());
  HeapLock(reinterpret_cast<HANDLE>(_get_heap_handle()));
  for (;;) Sleep(1000);
#else
  // malloc_info writes while it holds the arena's lock: into a pipe that
  // nobody reads, it waits there for ever.
  int ends[2];
  if (pipe(ends) == 0) {
    std::thread([write_end = ends[1]] {
      if (std::FILE* out = fdopen(write_end, "w")) {
        std::setvbuf(out, nullptr, _IONBF, 0);
        for (;;) malloc_info(0, out);
      }
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (;;) {
    void* block = std::malloc(64);
    std::free(block);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
#endif
}

// Keeps writing to `path` from a thread of its own, as a run that was cut
// off would, while this one hangs.
[[noreturn]] void WriteOn(const std::string& path) {
  std::thread([path] {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return;
    static const std::string chunk(64 * 1024, 'x');
    for (;;) {
      std::fwrite(chunk.data(), 1, chunk.size(), file);
      std::fflush(file);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }).detach();
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::string OutputPath(int argc, char** argv) {
  static const char kOption[] = "-sOutputFile=";
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::strncmp(argv[i], kOption, sizeof(kOption) - 1) == 0) {
      return argv[i] + sizeof(kOption) - 1;
    }
  }
  return std::string();
}

// Real faults, as the processor raises them, not signals sent: on Windows
// raise() only ends the process through the C runtime. Out of the
// sanitizers' sight, which would report them and exit first.
__attribute__((no_sanitize("undefined"))) void Fault(bool bad_address) {
  static volatile int zero = 0;
  static volatile int dividend = 100;  // 1 / x compiles to no division at all
  if (bad_address) {
    volatile int* nowhere = reinterpret_cast<volatile int*>(static_cast<intptr_t>(zero));
    *nowhere = 1;
  }
  volatile int quotient = dividend / zero;
  static_cast<void>(quotient);
}

}  // namespace

void Misbehave(int argc, char** argv) {
  const char* probe = std::getenv("PEXA_FAKE_GS_PROBE");
  if (probe != nullptr && *probe != '\0') {
    Log("probe fds=%d kib=%ld env=%lu resume=%s", OpenDescriptors(), ResidentKib(),
        EnvironmentBytes(), std::getenv("PEXA_RESUME_JOB") != nullptr ? "set" : "unset");
  }
  const int write_mib = EnvironmentInt("PEXA_FAKE_GS_WRITE_MIB", 0);
  if (write_mib > 0 && ChosenRun(argc, argv)) {
    static const char kOption[] = "-sOutputFile=";
    for (int i = 0; i < argc; ++i) {
      if (std::strncmp(argv[i], kOption, sizeof(kOption) - 1) != 0) continue;
      std::FILE* file = std::fopen(argv[i] + sizeof(kOption) - 1, "ab");
      if (file == nullptr) break;
      std::setvbuf(file, nullptr, _IONBF, 0);
      static const std::string chunk(64 * 1024, 'x');
      unsigned long long wrote = 0;
      for (int n = 0; n < write_mib * 16; ++n) {
        const size_t done = std::fwrite(chunk.data(), 1, chunk.size(), file);
        wrote += done;
        if (done != chunk.size()) break;
      }
      std::fclose(file);
      Log("wrote %llu", wrote);
    }
  }
  const char* swap = std::getenv("PEXA_FAKE_GS_SWAP");
  if (swap != nullptr && ChosenRun(argc, argv)) {
    const std::string folders = swap;
    const std::string folder = folders.substr(0, folders.find('|'));
    const std::string target = folders.substr(folders.find('|') + 1);
#if defined(_WIN32)
    const bool moved = MoveFileA(folder.c_str(), (folder + ".old").c_str()) != FALSE;
    Log("swap %lu", moved ? 0ul : static_cast<unsigned long>(GetLastError()));
#else
    const bool swapped = rename(folder.c_str(), (folder + ".old").c_str()) == 0 &&
                         symlink(target.c_str(), folder.c_str()) == 0;
    Log("swap %d", swapped ? 0 : errno);
#endif
  }
  const char* replace = std::getenv("PEXA_FAKE_GS_REPLACE");
  if (replace != nullptr && ChosenRun(argc, argv)) {
    const std::string files = replace;
    const std::string gone = files.substr(0, files.find('|'));
    const std::string made = files.substr(files.find('|') + 1);
#if defined(_WIN32)
    const auto index_of = [](const std::string& path) -> unsigned long long {
      const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
      BY_HANDLE_FILE_INFORMATION info{};
      const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      return known
                 ? (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow
                 : 0;
    };
    const unsigned long long before = index_of(gone);
    std::remove(gone.c_str());
    if (std::FILE* file = std::fopen(made.c_str(), "wb")) std::fclose(file);
    Log("reused %d", before != 0 && index_of(made) == before ? 1 : 0);
#else
    // The file system decides which index a new file gets, the lowest
    // free one as a rule: new files fill those below until one gets the
    // index that the gone file had, where the file system reuses them.
    struct stat before {};
    const bool known = stat(gone.c_str(), &before) == 0;
    std::remove(gone.c_str());
    std::vector<std::string> fillers;
    bool reused = false;
    for (int attempt = 0; known && !reused && attempt < 1000; ++attempt) {
      // No std::to_string: its table would make this library one that
      // cannot be unloaded, and the tests see each unload.
      char number[16];
      std::snprintf(number, sizeof number, ".%d", attempt);
      const std::string filler = made + number;
      if (std::FILE* file = std::fopen(filler.c_str(), "wb")) std::fclose(file);
      struct stat after {};
      reused = stat(filler.c_str(), &after) == 0 && after.st_ino == before.st_ino &&
               std::rename(filler.c_str(), made.c_str()) == 0;
      if (!reused) fillers.push_back(filler);
    }
    for (const std::string& filler : fillers) std::remove(filler.c_str());
    Log("reused %d", reused ? 1 : 0);
#endif
    if (std::FILE* file = std::fopen(made.c_str(), "ab")) {
      std::fputs("another run's file", file);
      std::fclose(file);
    }
  }
  const char* crash = std::getenv("PEXA_FAKE_GS_CRASH");
  if (crash == nullptr || !ChosenRun(argc, argv)) return;
  if (std::strcmp(crash, "segv") == 0 || std::strcmp(crash, "fpe") == 0) Fault(crash[0] == 's');
  if (std::strcmp(crash, "abort") == 0) std::abort();
  if (std::strcmp(crash, "thread-segv") == 0) {
    // A thread of the interpreter's own faults while the caller's waits.
    std::thread([] { Fault(true); }).join();
  }
  if (std::strcmp(crash, "exit") == 0) std::exit(1);
  if (std::strcmp(crash, "overflow") == 0) Log("recursed %d", Recurse(nullptr, 0));
  if (std::strcmp(crash, "heap-hang") == 0) HangInTheAllocator();
  if (std::strcmp(crash, "write-on") == 0) WriteOn(OutputPath(argc, argv));
  if (std::strcmp(crash, "hang") == 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace fake_gs
