// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows only. Every Win32 file includes this instead of <windows.h>, so
// that the same macros hold everywhere.
#ifndef PLATFORM_INTERNAL_WIN32_SUPPORT_H_
#define PLATFORM_INTERNAL_WIN32_SUPPORT_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // Windows 7
#endif

#include <windows.h>

// winbase.h's old alias of FreeLibrary would rename any FreeModule of ours.
#undef FreeModule

#endif  // PLATFORM_INTERNAL_WIN32_SUPPORT_H_
