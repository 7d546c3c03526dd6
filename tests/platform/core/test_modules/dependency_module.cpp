// SPDX-License-Identifier: AGPL-3.0-or-later
// A library that another test library depends on.
#include "test_module_export.h"

TEST_MODULE_EXPORT int pexa_dependency_function();

TEST_MODULE_EXPORT int pexa_dependency_function() { return 7; }
