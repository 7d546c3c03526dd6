// SPDX-License-Identifier: AGPL-3.0-or-later
// The application object: the whole run happens in InitInstance.
#ifndef APP_PEXA_PLUGIN_TIFF_GR4_APP_H_
#define APP_PEXA_PLUGIN_TIFF_GR4_APP_H_

#include <string>
#include <vector>

#include "host/port_client.h"
#include "platform/ui/application.h"
#include "request/plugin_request.h"

class CPexaPluginTiffGr4App : public platform::Application {
 public:
  ~CPexaPluginTiffGr4App() override;

  // Starts the controls and OLE, reads the command line and runs one road.
  bool InitInstance() override;
  // Releases the port component if a road created it.
  int ExitInstance() override;

  // The install and remove roads; the port component is the application's.
  void InstallPlugin(const request::PluginRequest& request);
  void RemovePlugin(const request::PluginRequest& request);

 private:
  host::PortClient port_;
};

#endif  // APP_PEXA_PLUGIN_TIFF_GR4_APP_H_
