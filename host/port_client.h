// SPDX-License-Identifier: AGPL-3.0-or-later
// The automation client of the host's port component "PexaPort.Port".
#ifndef HOST_PORT_CLIENT_H_
#define HOST_PORT_CLIENT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/automation/automation.h"
#include "platform/core/error.h"
#include "platform/core/expected.h"

namespace host {

class PortClient {
 public:
  static constexpr char kProgId[] = "PexaPort.Port";
  static constexpr int32_t kDetectPrintersId = 14;
  static constexpr int32_t kGetPrinterFolderId = 40;

  PortClient() = default;
  PortClient(const PortClient&) = delete;
  PortClient& operator=(const PortClient&) = delete;
  ~PortClient() { Release(); }

  // Makes the component's object; fails when the component is missing or
  // unusable.
  platform::Expected<void> Create();

  // Non-zero: Quillora printers can be served. 0 while no component is held.
  // Fails, with the component's description, when the component fails.
  platform::Expected<int16_t> DetectPrinters();

  // The folder that holds the printer's "Plugins" folder, without trailing
  // separators ("" for a folder made only of them); "" while no component
  // is held. Fails, with the component's description, when it fails.
  // `exact`, when given, says false when the name or the folder holds a
  // character that the other side's text cannot hold, so that a "?" stands
  // for it: then "" comes back, and a name that would not reach the
  // component as it is is never sent.
  platform::Expected<std::string> GetPrinterFolder(const std::string& printerName,
                                                   bool* exact = nullptr);

  // Releases the component if one is held.
  void Release() noexcept { object_ = platform::AutomationObject(); }
  bool Holds() const { return object_.held(); }

 private:
  platform::AutomationObject object_;
};

}  // namespace host

#endif  // HOST_PORT_CLIENT_H_
