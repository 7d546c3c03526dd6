#include "host/plugin_registration.h"

#include <vector>

#include "host/printer_discovery.h"
#include "platform/app_strings.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "settings/settings_store.h"

namespace {

// The framework keeps an error's description in a buffer of this many
// characters.
constexpr size_t kMaxDescriptionChars = 255;

std::string DescriptorPath(const std::string& folder, const std::string& name) {
  const char separator = platform::PathSeparator();
  return folder + separator + "Plugins" + separator + name + ".ini";
}

// Creates the port client; false after the message when there is none.
bool CreatePort(PortClient& port) {
  if (port.Create()) return true;
  platform::ShowAppMessage(platform::AppString(platform::kStringCannotLoadPort));
  return false;
}

// The printer's folder; nullopt after one message when the component
// failed the call, which ends the road.
std::optional<std::string> FolderOf(PortClient& port, const std::string& printer) {
  platform::Error error;
  auto folder = port.GetPrinterFolder(printer, &error);
  if (!folder) platform::ShowAppMessage(error.Describe());
  return folder;
}

// Writes one printer's descriptor and registration value. A descriptor
// that cannot be opened is no error: the value is written all the same. A
// failed write or close is: one message, and no value.
void RegisterWithPrinter(const std::string& printer, const std::string& folder,
                         const PluginRequest& request) {
  const std::string executable = platform::ExecutablePath().value_or(std::string());
  platform::Error error;
  if (auto file = platform::OutputFile::Open(DescriptorPath(folder, request.name))) {
    if (!file->Write(PluginDescriptor(executable), &error) || !file->Close(&error)) {
      platform::ShowAppMessage(platform::AppString(platform::kStringFailed) + printer + " - " +
                               error.Describe().substr(0, kMaxDescriptionChars));
      return;
    }
  }
  WriteSettingText(printer, request.name, request.folder);
}

// Lists the Quillora printers and calls `serve` with each one's name and
// folder, in list order; a printer without a folder is passed over, and a
// failing component call ends the road after its message.
template <typename Serve>
void ForEachPrinterFolder(PortClient& port, Serve serve) {
  std::vector<std::string> names;
  if (!ListHostPrinters(port, names)) return;
  for (const std::string& printer : names) {
    const auto folder = FolderOf(port, printer);
    if (!folder) return;
    if (!folder->empty()) serve(printer, *folder);
  }
}

}  // namespace

std::string PluginDescriptor(const std::string& executablePath) {
  return "[Params]\r\n"
         "Description=Pdf To Image\r\n"
         "Type=exe\r\n"
         "Path=" +
         executablePath +
         "\r\n"
         "Extensions=pdf\r\n"
         "HasUI=yes\r\n";
}

void InstallPlugin(PortClient& port, const PluginRequest& request) {
  if (!CreatePort(port)) return;
  ForEachPrinterFolder(port, [&request](const std::string& printer, const std::string& folder) {
    // An existing folder is fine; a failure shows as a descriptor that
    // cannot be opened.
    platform::CreateOneDirectory(folder + platform::PathSeparator() + "Plugins");
    RegisterWithPrinter(printer, folder, request);
  });
}

void RemovePlugin(PortClient& port, const PluginRequest& request) {
  if (!CreatePort(port)) return;
  // Asked once more by the listing, whose answer counts; this one's does not.
  platform::Error error;
  if (!port.DetectPrinters(&error)) {
    platform::ShowAppMessage(error.Describe());
    return;
  }
  ForEachPrinterFolder(port, [&request](const std::string& printer, const std::string& folder) {
    // The value goes only with its file: a descriptor that stays (in use,
    // no rights) keeps its registration too.
    if (platform::DeleteOneFile(DescriptorPath(folder, request.name))) {
      DeleteSettingValue(printer, request.name);
    }
  });
}
