// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's string table: the texts that the install, remove and
// configure roads show, by their resource ids.
#ifndef PLATFORM_UI_APP_STRINGS_H_
#define PLATFORM_UI_APP_STRINGS_H_

#include <string>

namespace platform {

// The ids of the string table, with the numbers the host has always used.
enum AppStringId : unsigned {
  kStringCannotLoadPort = 132,
  kStringCannotDetectPrinters = 133,
  kStringFailed = 134,
  kStringCannotSaveSettings = 135,
  kStringCannotReadSettings = 136,
};

// The text of string `id`: on Windows from the executable's string table,
// elsewhere (and for a module without one, such as a test) from the same
// source that table is built from. "" for an unknown id.
std::string AppString(AppStringId id);

}  // namespace platform

#endif  // PLATFORM_UI_APP_STRINGS_H_
