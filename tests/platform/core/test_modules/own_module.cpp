// SPDX-License-Identifier: AGPL-3.0-or-later
// A library with one export of its own and one dependency, for the loader's
// "the module's own exports only" rule.
#include "test_module_export.h"

TEST_MODULE_IMPORT int pexa_dependency_function();
TEST_MODULE_EXPORT int pexa_own_function();

TEST_MODULE_EXPORT int pexa_own_function() { return pexa_dependency_function() + 1; }
