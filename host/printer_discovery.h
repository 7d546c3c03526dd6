// SPDX-License-Identifier: AGPL-3.0-or-later
// Finding the Quillora printers of this machine through the print spooler.
#ifndef HOST_PRINTER_DISCOVERY_H_
#define HOST_PRINTER_DISCOVERY_H_

#include <optional>
#include <string>
#include <vector>

#include "host/port_client.h"
#include "platform/core/expected.h"

namespace host {

// The driver that makes a printer a Quillora printer.
inline constexpr char kHostDriverName[] = "Quillora";

// One Quillora printer as the spooler reports it.
struct CPrn {
  std::string printerName;
  std::string portName;
  std::string driverName;
};

// Appends every locally installed printer whose driver is "Quillora", in
// any letter case and as a whole string, in the spooler's order. True when
// `printers` grew. A spooler that cannot be asked lists nothing.
bool EnumHostPrinters(std::vector<CPrn>& printers);

// What ListHostPrinters found.
enum class HostPrinterListing {
  kListed,       // the component can serve Quillora printers; names appended
  kNoComponent,  // no component is held: nothing asked
  kNotDetected,  // the component answered 0: no Quillora printers served
};

// Asks the component whether Quillora printers can be served and, when so,
// appends their names to `names`; otherwise `names` stays as it was. Shows
// nothing: the road tells the user. Fails, with the component's
// description, when the component failed the call.
platform::Expected<HostPrinterListing> ListHostPrinters(PortClient& port,
                                                        std::vector<std::string>& names);

}  // namespace host

#endif  // HOST_PRINTER_DISCOVERY_H_
