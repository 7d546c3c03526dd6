// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef TESTS_PLATFORM_CORE_TEST_MODULES_TEST_MODULE_EXPORT_H_
#define TESTS_PLATFORM_CORE_TEST_MODULES_TEST_MODULE_EXPORT_H_

#if defined(_WIN32)
// C linkage keeps the C++ name unmangled, so a lookup by plain name can find it.
#define TEST_MODULE_EXPORT extern "C" __declspec(dllexport)
#define TEST_MODULE_IMPORT extern "C" __declspec(dllimport)
#else
// Stays exported even when a build hides symbols by default.
#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#define TEST_MODULE_IMPORT extern "C"
#endif

#endif  // TESTS_PLATFORM_CORE_TEST_MODULES_TEST_MODULE_EXPORT_H_
