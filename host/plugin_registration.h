// Registering the plug-in with every host printer, and removing it again.
#ifndef HOST_PLUGIN_REGISTRATION_H_
#define HOST_PLUGIN_REGISTRATION_H_

#include <string>

#include "app/plugin_request.h"
#include "host/port_client.h"

// The descriptor file's text for the program at `executablePath`: six
// lines, each ended by CR LF.
std::string PluginDescriptor(const std::string& executablePath);

// The install road: for every Quillora printer, the descriptor in its
// "Plugins" folder and the registration value in its settings. `port` is
// the application's port client; it stays created until the run ends.
void InstallPlugin(PortClient& port, const PluginRequest& request);
// The remove road: deletes each descriptor, then its registration value.
void RemovePlugin(PortClient& port, const PluginRequest& request);

#endif  // HOST_PLUGIN_REGISTRATION_H_
