// SPDX-License-Identifier: AGPL-3.0-or-later
// Message boxes in tests: a test executable that links the user-interface
// services links this too, and from its start every message is recorded
// here instead of shown, so no box ever waits for a click in a headless run.
#ifndef TESTS_SUPPORT_MESSAGE_SINK_H_
#define TESTS_SUPPORT_MESSAGE_SINK_H_

#include <string>
#include <vector>

namespace testing_support {

// Messages the program showed since the last call, as "caption|text|icon".
std::vector<std::string> TakeShownMessages();

}  // namespace testing_support

#endif  // TESTS_SUPPORT_MESSAGE_SINK_H_
