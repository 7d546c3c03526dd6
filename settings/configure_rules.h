// The configuration dialog's own rules, apart from any toolkit.
#ifndef SETTINGS_CONFIGURE_RULES_H_
#define SETTINGS_CONFIGURE_RULES_H_

#include <string>

#include "settings/settings_store.h"

// The caption: the template's, and " - <printer>" only for a named printer.
std::string DialogCaption(const std::string& templateCaption, const std::string& printer);

// The folder field and its "..." button are usable exactly while the box is
// checked; their text is never touched by the rule.
inline bool FolderControlsEnabled(bool checked) { return checked; }

// What OK saves: the box's state and the field's whole text, unchecked.
PluginSettings SettingsOnOk(int checkState, const std::string& fieldText);

// The field's text after the browser: a chosen path replaces it, nothing
// chosen ("") leaves it.
std::string FieldAfterBrowse(const std::string& fieldText, const std::string& chosen);

#endif  // SETTINGS_CONFIGURE_RULES_H_
