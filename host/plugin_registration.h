// Registering the plug-in with every host printer, and removing it again.
#ifndef HOST_PLUGIN_REGISTRATION_H_
#define HOST_PLUGIN_REGISTRATION_H_

#include "app/plugin_request.h"
#include "host/port_client.h"

// The install road. `port` is the application's port client.
void InstallPlugin(PortClient& port, const PluginRequest& request);
// The remove road.
void RemovePlugin(PortClient& port, const PluginRequest& request);

#endif  // HOST_PLUGIN_REGISTRATION_H_
