// SPDX-License-Identifier: AGPL-3.0-or-later
// Registering the plug-in with every host printer, and removing it again.
#ifndef HOST_PLUGIN_REGISTRATION_H_
#define HOST_PLUGIN_REGISTRATION_H_

#include <optional>
#include <string>
#include <vector>

#include "host/port_client.h"
#include "request/plugin_request.h"

namespace host {

// The descriptor file's text for the program at `executablePath`: six
// lines, each ended by CR LF.
std::string PluginDescriptor(const std::string& executablePath);

// The install road: for every Quillora printer, the descriptor in its
// "Plugins" folder and the registration value in its settings. `port` is
// the application's port client; it stays created until the run ends.
void InstallPlugin(PortClient& port, const request::PluginRequest& request);
// The remove road: deletes each descriptor, then its registration value.
void RemovePlugin(PortClient& port, const request::PluginRequest& request);

// The roads' listing of the Quillora printers (ListHostPrinters), with what
// the user is told: without a component, 0 at once, silently; when the
// component answers 0, the message " Cannot detect <Quillora> printers. The
// installation is canceled." and 0. Returns the size of `names`; nullopt
// when the component failed the call, after one message with its
// description: the road then ends.
std::optional<size_t> ListHostPrintersForRoad(PortClient& port, std::vector<std::string>& names);

}  // namespace host

#endif  // HOST_PLUGIN_REGISTRATION_H_
