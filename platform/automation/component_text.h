// SPDX-License-Identifier: AGPL-3.0-or-later
// Text as a component speaks it, from and to the program's 8-bit text:
// UTF-16 automation strings on Windows (from the ANSI code page), UTF-8
// elsewhere (from the current locale; nothing changes in a UTF-8 locale,
// nor in the C locale, whose text is taken as UTF-8).
#ifndef PLATFORM_AUTOMATION_COMPONENT_TEXT_H_
#define PLATFORM_AUTOMATION_COMPONENT_TEXT_H_

#include <string>
#include <string_view>

namespace platform {

#if defined(_WIN32)
using ComponentString = std::wstring;
#else
using ComponentString = std::string;
#endif

// A character that the other side cannot show becomes "?", as Windows'
// own conversions do; `exact`, when given, then says false, so that a
// caller can refuse a name that no longer names the same thing.
ComponentString ToComponentText(std::string_view text, bool* exact = nullptr);
std::string FromComponentText(const ComponentString& text, bool* exact = nullptr);

}  // namespace platform

#endif  // PLATFORM_AUTOMATION_COMPONENT_TEXT_H_
