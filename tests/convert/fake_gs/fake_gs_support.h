// What the stand-in interpreter libraries share: their export and calling
// conventions, the log, and the answers the tests choose.
#ifndef TESTS_CONVERT_FAKE_GS_FAKE_GS_SUPPORT_H_
#define TESTS_CONVERT_FAKE_GS_FAKE_GS_SUPPORT_H_

// Exported undecorated and, on 32-bit Windows, __stdcall, as Ghostscript's
// own libraries are (the build strips the "@16" with --kill-at).
#if defined(_WIN32)
#define FAKE_GS_EXPORT extern "C" __declspec(dllexport)
#define FAKE_GS_CALL __stdcall
#else
#define FAKE_GS_EXPORT extern "C" __attribute__((visibility("default")))
#define FAKE_GS_CALL
#endif

namespace fake_gs {

// Appends one line, formatted as by printf, to the file that
// PEXA_FAKE_GS_LOG names (read at each call); nothing when it is unset.
void Log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The integer in environment variable `name`, or `fallback` when it is unset
// or not a number.
int EnvironmentInt(const char* name, int fallback);

// True when the test's chosen answers apply to this run: always, unless
// PEXA_FAKE_GS_ONLY_FOR is set; then only when the last argument (the input
// path) ends with its text.
bool ChosenRun(int argc, char** argv);

// Logs "arg <i> <text>" for each argument, then "argv-null <0|1>".
void LogArguments(int argc, char** argv, bool with_argv_null);

}  // namespace fake_gs

#endif  // TESTS_CONVERT_FAKE_GS_FAKE_GS_SUPPORT_H_
