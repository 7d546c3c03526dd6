// SPDX-License-Identifier: AGPL-3.0-or-later
// The print spooler: the printers installed on this machine.
#ifndef PLATFORM_SPOOLER_SPOOLER_H_
#define PLATFORM_SPOOLER_SPOOLER_H_

#include <string>
#include <vector>

#include "platform/core/expected.h"

namespace platform {

struct SpoolerPrinter {
  std::string name;
  std::string port;    // Windows: the port; CUPS: the queue's device URI
  std::string driver;  // Windows: the driver; CUPS: the PPD's *NickName
};

// The locally installed printers, in the spooler's order: no connections to
// other machines, no classes, no queues found on the network. An empty list
// when there are none; fails when the spooler could not be asked. On
// Windows: EnumPrintersA(PRINTER_ENUM_LOCAL) at level 2. On POSIX: one
// CUPS-Get-Printers request to the scheduler that libcups finds
// (CUPS_SERVER, a socket path too), with libcups loaded on the first call.
Expected<std::vector<SpoolerPrinter>> EnumLocalPrinters();

}  // namespace platform

#endif  // PLATFORM_SPOOLER_SPOOLER_H_
