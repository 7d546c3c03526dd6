#include "host/plugin_registration.h"

// Registration with the host's printers is not built yet: these roads are
// reached and do nothing.
void InstallPlugin(PortClient& /*port*/, const PluginRequest& /*request*/) {}

void RemovePlugin(PortClient& /*port*/, const PluginRequest& /*request*/) {}
