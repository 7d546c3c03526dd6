// SPDX-License-Identifier: AGPL-3.0-or-later
// The calling convention of the old interpreter interface: __stdcall on
// 32-bit Windows, where it differs from the default; nothing elsewhere
// (x86_64 Windows has one convention, and the compiler ignores the word).
#ifndef PLATFORM_CORE_CALLING_CONVENTION_H_
#define PLATFORM_CORE_CALLING_CONVENTION_H_

#if defined(_WIN32)
#define PEXA_STDCALL __stdcall
#else
#define PEXA_STDCALL
#endif

#endif  // PLATFORM_CORE_CALLING_CONVENTION_H_
