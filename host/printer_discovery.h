// Finding the Quillora printers of this machine through the print spooler.
#ifndef HOST_PRINTER_DISCOVERY_H_
#define HOST_PRINTER_DISCOVERY_H_

#include <optional>
#include <string>
#include <vector>

#include "host/port_client.h"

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

// Asks the component whether Quillora printers can be served and, when so,
// appends their names to `names`. Without a component: 0 at once, silently.
// When the component answers 0: the message " Cannot detect <Quillora>
// printers. The installation is canceled.", `names` unchanged, 0. Returns
// the size of `names`; nullopt when the component failed the call, after
// one message with its description: the road then ends.
std::optional<size_t> ListHostPrinters(PortClient& port, std::vector<std::string>& names);

#endif  // HOST_PRINTER_DISCOVERY_H_
