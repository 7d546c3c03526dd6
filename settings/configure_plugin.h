// The configuration task: the printer's settings dialog.
#ifndef SETTINGS_CONFIGURE_PLUGIN_H_
#define SETTINGS_CONFIGURE_PLUGIN_H_

#include "app/plugin_request.h"

void ConfigurePlugin(const PluginRequest& request);

#endif  // SETTINGS_CONFIGURE_PLUGIN_H_
