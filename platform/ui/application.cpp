// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/ui/application.h"

#include "platform/ui/internal/ui_hooks.h"
#include "platform/ui/ui_startup.h"

namespace platform {
namespace {

Application* g_current = nullptr;

// "C:\dir\PexaPluginPdfToImage.exe" -> "PexaPluginPdfToImage".
std::string NameFromPath(const std::string& path) {
  size_t start = path.find_last_of("\\/");
  start = start == std::string::npos ? 0 : start + 1;
  std::string name = path.substr(start);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.exe" gives "a.b", while ".exe" keeps its leading dot rather
  // than becoming empty.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

Application::Application() { g_current = this; }

Application::~Application() {
  // A later object may have taken the slot; destroying an earlier one must not clear it.
  if (g_current == this) g_current = nullptr;
}

Application* Application::Current() { return g_current; }

int RunApplication(Application& app, const std::vector<std::string>& args) {
  app.arguments_ = args;
  app.app_name_ = NameFromPath(ApplicationFilePath(args));
  app.InitInstance();
  const int status = app.ExitInstance();
  StopOle();
  return status;
}

}  // namespace platform
