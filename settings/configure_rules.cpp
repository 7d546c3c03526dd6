/*
 * Computes the caption, saved settings and folder text purely from the arguments, so calls need no
 * order; any nonzero check state means checked.
 */
#include "settings/configure_rules.h"

std::string DialogCaption(const std::string& templateCaption, const std::string& printer) {
  if (printer.empty()) return templateCaption;
  return templateCaption + " - " + printer;
}

PluginSettings SettingsOnOk(int checkState, const std::string& fieldText) {
  return PluginSettings{checkState != 0, fieldText};
}

std::string FieldAfterBrowse(const std::string& fieldText, const std::string& chosen) {
  return chosen.empty() ? fieldText : chosen;
}
