// SPDX-License-Identifier: AGPL-3.0-or-later
#include "configure/configure_rules.h"

namespace configure {

std::string DialogCaption(const std::string& templateCaption, const std::string& printer) {
  if (printer.empty()) return templateCaption;
  return templateCaption + " - " + printer;
}

SettingsOnOkResult SettingsOnOk(int checkState, bool fieldEdited, const std::string& fieldText) {
  SettingsOnOkResult result;
  result.useOtherFolder = checkState != 0;
  // A field the user emptied still sets otherFolder, to "", which differs from leaving it unset:
  // jobs then use their own folder even with the box checked.
  if (fieldEdited) result.otherFolder = fieldText;
  return result;
}

std::string FieldAfterBrowse(const std::string& fieldText, const std::string& chosen) {
  return chosen.empty() ? fieldText : chosen;
}

bool FieldEditedAfterBrowse(bool editedBefore, const std::string& chosen) {
  // Typing followed by a cancelled browse stays true, though the caller's rewrite clears the
  // control's mark.
  return editedBefore || !chosen.empty();
}

}  // namespace configure
