#include "settings/configure_plugin.h"

// The dialog is not built yet: the road is reached and does nothing.
void ConfigurePlugin(const PluginRequest& /*request*/) {}
