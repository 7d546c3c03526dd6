// SPDX-License-Identifier: AGPL-3.0-or-later
// The configuration dialog's own rules, apart from any toolkit.
#ifndef CONFIGURE_CONFIGURE_RULES_H_
#define CONFIGURE_CONFIGURE_RULES_H_

#include <optional>
#include <string>

#include "settings/settings_store.h"

namespace configure {

// The caption: the template's, and " - <printer>" only for a named printer.
std::string DialogCaption(const std::string& templateCaption, const std::string& printer);

// The folder field and its "..." button are usable exactly while the box is
// checked; their text is never touched by the rule.
inline bool FolderControlsEnabled(bool checked) { return checked; }

// What OK saves: the box's state, and the field's whole text, unchecked,
// once the user has changed the field (typing, or a folder from "...").
// Unchanged, the stored folder is left as it is (no otherFolder): its bytes
// went through the toolkit's text and need not come back the same (Latin-1
// bytes in a UTF-8 locale, say).
struct SettingsOnOkResult {
  bool useOtherFolder = false;
  std::optional<std::string> otherFolder;
};
SettingsOnOkResult SettingsOnOk(int checkState, bool fieldEdited, const std::string& fieldText);

// The field's text after the browser: a chosen path replaces it, nothing
// chosen ("") leaves it.
std::string FieldAfterBrowse(const std::string& fieldText, const std::string& chosen);
// Whether the field counts as changed by the user after the browser: it
// did already, or a folder was chosen.
bool FieldEditedAfterBrowse(bool editedBefore, const std::string& chosen);

}  // namespace configure

#endif  // CONFIGURE_CONFIGURE_RULES_H_
