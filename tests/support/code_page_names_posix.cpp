// SPDX-License-Identifier: AGPL-3.0-or-later
#include "support/test_support.h"

namespace testing_support {

// Always nullopt here, so callers must handle having no name.
std::optional<std::string> DoubleByteNameInCodePage() { return std::nullopt; }

// Never nullopt, unlike on Windows: the bytes come back unconverted and unchecked.
std::optional<std::string> InCodePage(const std::string& utf8) { return utf8; }

}  // namespace testing_support
