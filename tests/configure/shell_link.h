// SPDX-License-Identifier: AGPL-3.0-or-later
// Making a shortcut for the browser's tests: a real shell link on Windows
// (IShellLinkA, saved with IPersistFile), a symbolic link elsewhere.
#ifndef TESTS_CONFIGURE_SHELL_LINK_H_
#define TESTS_CONFIGURE_SHELL_LINK_H_

#include <string>

bool MakeShortcut(const std::string& link, const std::string& target);

#endif  // TESTS_CONFIGURE_SHELL_LINK_H_
