// SPDX-License-Identifier: AGPL-3.0-or-later
// Whether a C++ exception thrown inside a DLL reaches a handler in the
// program that called it. Not in the i686 Windows build: mingw-w64 unwinds
// with DWARF-2 tables there, and each statically linked module carries its
// own unwinder, which knows only its own frames, so the throw ends the
// process. (x86_64 unwinds through the system's SEH tables, which span
// modules.)
#ifndef TESTS_CONVERT_CROSS_MODULE_EXCEPTIONS_H_
#define TESTS_CONVERT_CROSS_MODULE_EXCEPTIONS_H_

#if defined(_WIN32) && defined(__i386__)
#define PEXA_EXCEPTIONS_CROSS_MODULES 0
#else
#define PEXA_EXCEPTIONS_CROSS_MODULES 1
#endif

#endif  // TESTS_CONVERT_CROSS_MODULE_EXCEPTIONS_H_
