// SPDX-License-Identifier: AGPL-3.0-or-later
// The newer interpreter API only, the six functions that the program
// drives, with the instance handling of Ghostscript's documentation: one
// instance at a time, the caller's handle passed to every stdio callback and
// to the poll. A run writes a page message, an error line, reads a line,
// and polls once; a poll answered below zero stops it.
#include <cstring>

#include "fake_gs_support.h"

namespace {

using fake_gs::OutputFn;
using fake_gs::PollFn;
using fake_gs::StdinFn;

struct Instance {
  bool live = false;
  void* caller = nullptr;
  StdinFn in = nullptr;
  OutputFn out = nullptr;
  OutputFn err = nullptr;
  PollFn poll = nullptr;
};
Instance g_instance;

constexpr int kFatal = -100;

bool IsOurs(void* instance) {
  if (instance == &g_instance && g_instance.live) return true;
  fake_gs::Log("wrong-instance");
  return false;
}

int Write(OutputFn fn, const char* text) {
  return fn(g_instance.caller, text, static_cast<int>(std::strlen(text)));
}

}  // namespace

FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_new_instance(void** instance, void* caller) {
  fake_gs::Log("new");
  if (instance == nullptr || *instance != nullptr || g_instance.live) return kFatal;
  g_instance = Instance{};
  g_instance.live = true;
  g_instance.caller = caller;
  *instance = &g_instance;
  return 0;
}

FAKE_GS_EXPORT void FAKE_GS_CALL gsapi_delete_instance(void* instance) {
  fake_gs::Log("delete");
  if (IsOurs(instance)) g_instance = Instance{};
}

FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_set_stdio(void* instance, StdinFn in, OutputFn out,
                                                OutputFn err) {
  fake_gs::Log("stdio");
  if (!IsOurs(instance)) return kFatal;
  g_instance.in = in;
  g_instance.out = out;
  g_instance.err = err;
  return 0;
}

FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_set_poll(void* instance, PollFn poll) {
  fake_gs::Log("set_poll");
  if (!IsOurs(instance)) return kFatal;
  g_instance.poll = poll;
  return 0;
}

FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_init_with_args(void* instance, int argc, char** argv) {
  fake_gs::Log("init_with_args %d", argc);
  if (!IsOurs(instance)) return kFatal;
  fake_gs::LogArguments(argc, argv, false);
  fake_gs::WriteOutput(argc, argv);
  fake_gs::Misbehave(argc, argv);
  if (g_instance.out != nullptr) {
    fake_gs::Log("stdout %d", Write(g_instance.out, "page 1 done"));
  }
  if (g_instance.err != nullptr) {
    fake_gs::Log("stderr %d", Write(g_instance.err, "error text"));
  }
  if (g_instance.in != nullptr) {
    char line[64] = {};
    const int n = g_instance.in(g_instance.caller, line, sizeof line - 1);
    size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    if (length > sizeof line - 1) length = sizeof line - 1;
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    line[length] = '\0';
    fake_gs::Log("stdin %d %s", n, line);
  }
  if (g_instance.poll != nullptr) {
    const int answer = g_instance.poll(g_instance.caller);
    fake_gs::Log("poll %d", answer);
    if (answer < 0) return kFatal;
  }
  return fake_gs::ChosenRun(argc, argv) ? fake_gs::EnvironmentInt("PEXA_FAKE_GS_RESULT", 0) : 0;
}

FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_exit(void* instance) {
  fake_gs::Log("exit");
  if (!IsOurs(instance)) return kFatal;
  return fake_gs::EnvironmentInt("PEXA_FAKE_GS_EXIT_RESULT", 0);
}
