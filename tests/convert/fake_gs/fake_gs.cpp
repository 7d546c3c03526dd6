// SPDX-License-Identifier: AGPL-3.0-or-later
// The old DLL interface: gsdll_init and gsdll_exit, each built in or left
// out by the variant (FAKE_GS_WITH_INIT, FAKE_GS_WITH_EXIT).
//
// PEXA_FAKE_GS_THROW ("init" or "exit") makes that call throw after logging,
// as a misbehaving library might. PEXA_FAKE_GS_ONLY_FOR limits that and
// PEXA_FAKE_GS_RESULT to the runs for one input (see ChosenRun), and
// gsdll_exit follows the gsdll_init before it. PEXA_FAKE_GS_LOG_TMPDIR makes
// gsdll_init log the TMPDIR it sees, and the temporary folder that was set
// when it was loaded.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fake_gs_support.h"

namespace {

// Whether the last gsdll_init of this load was one the test's choices are for.
bool g_chosen_run = true;

// The temporary folder as the library's own C runtime saw it when the
// library was loaded: a runtime of its own copies the environment then.
std::string TempAtLoad() {
  const char* name = std::getenv("TEMP") != nullptr ? "TEMP" : "TMPDIR";
  const char* value = std::getenv(name);
  return value != nullptr ? value : "(none)";
}
const std::string g_temp_at_load = TempAtLoad();

bool ThrowRequested(const char* call) {
  const char* where = std::getenv("PEXA_FAKE_GS_THROW");
  return g_chosen_run && where != nullptr && std::strcmp(where, call) == 0;
}

}  // namespace

// The call counters count per load: a fresh load starts again at 1.

#if defined(FAKE_GS_WITH_INIT)
namespace {
int g_init_calls = 0;
}  // namespace

FAKE_GS_EXPORT int FAKE_GS_CALL gsdll_init(fake_gs::Callback callback, void*, int argc,
                                           char* argv[]) {
  fake_gs::Log("init %d %d", ++g_init_calls, argc);
  fake_gs::LogArguments(argc, argv, true);
  fake_gs::WriteOutput(argc, argv);
  fake_gs::Misbehave(argc, argv);
  if (std::getenv("PEXA_FAKE_GS_LOG_TMPDIR") != nullptr) {
    const char* tmpdir = std::getenv("TMPDIR");
    fake_gs::Log("tmpdir %s", tmpdir != nullptr ? tmpdir : "(none)");
    fake_gs::Log("temp-at-load %s", g_temp_at_load.c_str());
  }
  if (callback != nullptr) {
    char text[] = "hello";
    fake_gs::Log("callback2 %d", callback(2, text, 5));
    fake_gs::Log("callback7 %d", callback(7, text, 5));
  }
  g_chosen_run = fake_gs::ChosenRun(argc, argv);
  if (ThrowRequested("init")) throw std::runtime_error("gsdll_init");
  return g_chosen_run ? fake_gs::EnvironmentInt("PEXA_FAKE_GS_RESULT", 0) : 0;
}
#endif

#if defined(FAKE_GS_WITH_EXIT)
namespace {
int g_exit_calls = 0;
}  // namespace

FAKE_GS_EXPORT int FAKE_GS_CALL gsdll_exit() {
  fake_gs::Log("exit %d", ++g_exit_calls);
  if (ThrowRequested("exit")) throw std::runtime_error("gsdll_exit");
  return 0;
}
#endif
