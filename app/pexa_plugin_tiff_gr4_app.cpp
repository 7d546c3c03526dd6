// SPDX-License-Identifier: AGPL-3.0-or-later
#include "app/pexa_plugin_tiff_gr4_app.h"

#include "configure/configure_plugin.h"
#include "convert/convert_job.h"
#include "host/plugin_registration.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_startup.h"

CPexaPluginTiffGr4App::~CPexaPluginTiffGr4App() { port_.Release(); }

bool CPexaPluginTiffGr4App::InitInstance() {
  // Before the command line is read, on every road, as the framework's
  // application does: a system whose OLE cannot start says so even when
  // asked to convert, and a conversion that goes on regardless would be
  // a run that behaves as no other run of this program does.
  platform::StartCommonControls();
  if (!platform::StartOle()) {
    platform::ShowAppMessage("OLE init failed", platform::kIconStop);
    return false;
  }
  const std::vector<std::string>& arguments = Arguments();
  const request::PluginRequest request = request::parseCommandLine(arguments);
  platform::SetUnattendedMessages(request.quiet);
  switch (request::selectRunMode(request)) {
    case request::RunMode::Install:
      InstallPlugin(request);
      break;
    case request::RunMode::Remove:
      RemovePlugin(request);
      break;
    case request::RunMode::Configure:
      configure::ConfigurePlugin(request);
      break;
    case request::RunMode::Convert: {
      // A file that crashes the interpreter or runs past its bounds costs
      // only itself: the job goes on in this program run again.
      const convert::JobSupervision supervision{arguments};
      convert::ConvertJob(request, &supervision);  // the outcomes are in the user's log
      break;
    }
  }
  return false;
}

int CPexaPluginTiffGr4App::ExitInstance() {
  port_.Release();
  return 0;
}

void CPexaPluginTiffGr4App::InstallPlugin(const request::PluginRequest& request) {
  host::InstallPlugin(port_, request);
}

void CPexaPluginTiffGr4App::RemovePlugin(const request::PluginRequest& request) {
  host::RemovePlugin(port_, request);
}
