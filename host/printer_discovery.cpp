// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/printer_discovery.h"

#include "platform/core/ascii.h"
#include "platform/spooler/spooler.h"

namespace host {

bool EnumHostPrinters(std::vector<CPrn>& printers) {
  const size_t before = printers.size();
  const auto listed = platform::EnumLocalPrinters();
  if (!listed) return false;
  for (const platform::SpoolerPrinter& printer : *listed) {
    // "Quillora" is ASCII, so folding ASCII letters is the code page's case
    // rule here; no lead byte of a double-byte character is an ASCII letter.
    if (platform::EqualsIgnoringAsciiCase(printer.driver, kHostDriverName)) {
      printers.push_back({printer.name, printer.port, printer.driver});
    }
  }
  return printers.size() > before;
}

platform::Expected<HostPrinterListing> ListHostPrinters(PortClient& port,
                                                        std::vector<std::string>& names) {
  if (!port.Holds()) return HostPrinterListing::kNoComponent;
  const auto detected = port.DetectPrinters();
  if (!detected) return detected.error();
  if (*detected == 0) return HostPrinterListing::kNotDetected;
  std::vector<CPrn> printers;
  EnumHostPrinters(printers);
  for (const CPrn& printer : printers) names.push_back(printer.printerName);
  return HostPrinterListing::kListed;
}

}  // namespace host
