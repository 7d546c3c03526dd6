// SPDX-License-Identifier: AGPL-3.0-or-later
// What the stand-in interpreter libraries share: their export and calling
// conventions, the log, and the answers the tests choose.
#ifndef TESTS_CONVERT_FAKE_GS_FAKE_GS_SUPPORT_H_
#define TESTS_CONVERT_FAKE_GS_FAKE_GS_SUPPORT_H_

#include "platform/core/calling_convention.h"

// Exported undecorated and, on 32-bit Windows, __stdcall, as Ghostscript's
// own libraries are (the build strips the "@16" with --kill-at).
#if defined(_WIN32)
#define FAKE_GS_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_GS_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#define FAKE_GS_CALL PEXA_STDCALL

#include <string>

namespace fake_gs {
using Callback = int(FAKE_GS_CALL*)(int message, char* text, unsigned long count);
using StdinFn = int(FAKE_GS_CALL*)(void* caller, char* buffer, int length);
using OutputFn = int(FAKE_GS_CALL*)(void* caller, const char* text, int length);
using PollFn = int(FAKE_GS_CALL*)(void* caller);
}  // namespace fake_gs

// The exports, as the interpreter's own headers declare them; each variant
// defines some of them.
FAKE_GS_EXPORT int FAKE_GS_CALL gsdll_init(fake_gs::Callback callback, void* window, int argc,
                                           char* argv[]);
FAKE_GS_EXPORT int FAKE_GS_CALL gsdll_exit();
FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_new_instance(void** instance, void* caller);
FAKE_GS_EXPORT void FAKE_GS_CALL gsapi_delete_instance(void* instance);
FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_set_stdio(void* instance, fake_gs::StdinFn in,
                                                fake_gs::OutputFn out, fake_gs::OutputFn err);
FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_set_poll(void* instance, fake_gs::PollFn poll);
FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_init_with_args(void* instance, int argc, char** argv);
FAKE_GS_EXPORT int FAKE_GS_CALL gsapi_exit(void* instance);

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

// An argument with a descriptor's name (/proc/self/fd/N) in it, with that
// name replaced by the path the descriptor leads to, so that the log shows
// which file the program handed over.
std::string Resolved(const char* arg);

// Logs "arg <i> <text>" for each argument (Resolved), then
// "argv-null <0|1>".
void LogArguments(int argc, char** argv, bool with_argv_null);

// What the libraries write, whatever the result they answer, to the file
// that a "-sOutputFile=" argument names: a TIFF header and a line, or
// PEXA_FAKE_GS_OUTPUT when that is set ("<none>": nothing at all).
// The smallest whole TIFF: one directory, one page of one pixel, one strip.
inline constexpr char kOutputBytes[] =
    "II*\0\x08\0\0\0"                     // header, first directory at 8
    "\x04\0"                              // four entries
    "\x00\x01\x03\0\x01\0\0\0\x01\0\0\0"  // ImageWidth 1
    "\x01\x01\x03\0\x01\0\0\0\x01\0\0\0"  // ImageLength 1
    "\x11\x01\x04\0\x01\0\0\0\x3e\0\0\0"  // StripOffsets 62
    "\x17\x01\x04\0\x01\0\0\0\x01\0\0\0"  // StripByteCounts 1
    "\0\0\0\0"                            // no next directory
    "\0";                                 // the strip
void WriteOutput(int argc, char** argv);

// What a hostile document can make the real interpreter do, on the runs
// that ChosenRun picks: PEXA_FAKE_GS_CRASH "segv", "abort" or "fpe" ends
// in that fault; "hang" runs on without a message. PEXA_FAKE_GS_PROBE set
// logs "probe fds=N kib=M" first: the descriptors this process holds and
// its resident memory (Linux), so that a test can see what a job keeps.
// PEXA_FAKE_GS_WRITE_MIB=N appends N MiB to the output file, as a page of
// a hostile document would, and logs "wrote <bytes>" once it is done or a
// write fails. PEXA_FAKE_GS_SWAP="FOLDER|TARGET" moves FOLDER aside (to
// FOLDER.old) and puts a link to TARGET at its name, as someone racing the
// job would, and logs "swap 0" or "swap <error>" where that failed.
// PEXA_FAKE_GS_REPLACE="GONE|MADE" removes the file GONE and makes a file
// MADE, as another run that shares the folder would, and logs "reused 1"
// when MADE got the file index that GONE had (POSIX).
void Misbehave(int argc, char** argv);

}  // namespace fake_gs

#endif  // TESTS_CONVERT_FAKE_GS_FAKE_GS_SUPPORT_H_
