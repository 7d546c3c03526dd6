// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/port_client.h"

#include "platform/automation/component_text.h"
#include "platform/core/code_page.h"
#include "platform/core/file_system.h"

namespace host {

platform::Expected<void> PortClient::Create() {
  auto made = platform::AutomationObject::Create(kProgId);
  if (!made) {
    // After a failed call nothing stays held, not even an object from an earlier Create, so
    // Holds() is false.
    Release();
    return made.error();
  }
  object_ = std::move(*made);
  return {};
}

platform::Expected<int16_t> PortClient::DetectPrinters() {
  // The same 0 can be the component's own answer; ListHostPrinters checks Holds() first to tell
  // the two apart.
  if (!Holds()) return int16_t{0};
  const auto result =
      object_.Invoke(kDetectPrintersId, {}, platform::AutomationValue::Type::kInt16);
  if (!result) return result.error();
  return result->integer;
}

platform::Expected<std::string> PortClient::GetPrinterFolder(const std::string& printerName,
                                                             bool* exact) {
  if (exact != nullptr) *exact = true;
  if (!Holds()) return std::string();
  bool name_exact = true;
  // Only the flag matters here; the converted text is dropped.
  platform::ToComponentText(printerName, &name_exact);
  // Sent with a "?" in it, the name might be another printer's.
  if (!name_exact) {
    if (exact != nullptr) *exact = false;
    return std::string();
  }
  const auto result =
      object_.Invoke(kGetPrinterFolderId, {platform::AutomationValue::String(printerName)},
                     platform::AutomationValue::Type::kString);
  if (!result) return result.error();
  // This is a success with "", so a caller must test `exact` before taking "" for a printer
  // without a folder.
  if (!result->exact) {
    if (exact != nullptr) *exact = false;
    return std::string();
  }
  // PluginsPath adds its own separator: "C:\Q\" becomes "C:\Q", then "C:\Q\Plugins".
  return platform::WithoutTrailingSeparators(result->text);
}

}  // namespace host
