// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/plugin_registration.h"

#include <vector>

#include "host/printer_discovery.h"
#include "platform/core/code_page.h"
#include "platform/core/file_system.h"
#include "platform/core/plugin_folder.h"
#include "platform/core/user_log.h"
#include "platform/ui/app_strings.h"
#include "platform/ui/message_box.h"
#include "settings/settings_store.h"

namespace host {

namespace {

// The framework keeps an error's description in a buffer of this many
// characters.
constexpr size_t kMaxDescriptionChars = 255;

constexpr char kPluginsFolder[] = "Plugins";

std::string DescriptorName(const std::string& name) { return name + ".ini"; }

std::string PluginsPath(const std::string& folder) {
  return folder + platform::PathSeparator() + kPluginsFolder;
}

enum class Road { kInstall, kRemove };

// The user's log names each road by this word, and people and scripts
// search the log for it.
const char* RoadName(Road road) {
  switch (road) {
    case Road::kInstall:
      return "install";
    case Road::kRemove:
      return "remove";
  }
  return "";
}

// One line of the user's log for each printer a road looked at.
void LogPrinter(Road road, const std::string& printer, const std::string& what) {
  platform::AppendUserLogLine(platform::UtcTimestamp() + " " + RoadName(road) + " printer=\"" +
                              printer + "\": " + what);
}

// A printer that is not served gets one line in the log, and on the
// install road the one message "Failed: <printer> - <reason>". Removal
// runs unattended, from uninstallers: a box there would wait for nobody,
// so its printers fail into the log only.
void PrinterFailed(Road road, const std::string& printer, const std::string& reason) {
  LogPrinter(road, printer, "failed: " + reason);
  if (road != Road::kInstall) return;
  platform::ShowAppMessage(platform::AppString(platform::kStringFailed) + printer + " - " +
                           reason.substr(0, kMaxDescriptionChars));
}

// Why a registration name is refused, or "" for a name that stays a file
// of the Plugins folder: a separator or ".." would reach past it.
std::string BadNameReason(const std::string& name) {
  // Its look-alike would be another registration's descriptor and value.
  if (platform::LostInCodePage(name)) {
    return "the registration name \"" + name +
           "\" has characters that this system's code page cannot hold";
  }
  if (platform::IsPlainFileName(DescriptorName(name)) && platform::IsPlainFileName(name) &&
      name.find("..") == std::string::npos) {
    return std::string();
  }
  return "the registration name \"" + name + "\" is not a plain file name";
}

std::string RefusedFolderReason(const std::string& path) {
  return "\"" + path + "\" is a link or not a folder; left as it is";
}

std::string RefusedFileReason(const std::string& path) {
  return "\"" + path + "\" is a link or not a plain file; left as it is";
}

// Creates the port client; false after the message when there is none.
bool CreatePort(PortClient& port) {
  if (port.Create()) return true;
  platform::ShowAppMessage(platform::AppString(platform::kStringCannotLoadPort));
  return false;
}

// Writes one printer's descriptor and registration value. A Plugins folder
// or a descriptor that cannot be opened is no error: the value is written
// all the same. A refused one, or a failed write, is: one message, and no
// value.
void RegisterWithPrinter(const std::string& printer, const std::string& folder,
                         const request::PluginRequest& request, const std::string& executable) {
  platform::Error error;
  platform::PluginFolder plugins;
  platform::EntryResult result = plugins.Open(PluginsPath(folder), /*create=*/true, &error);
  if (result == platform::EntryResult::kRefused) {
    PrinterFailed(Road::kInstall, printer, RefusedFolderReason(PluginsPath(folder)));
    return;
  }
  const std::string path =
      PluginsPath(folder) + platform::PathSeparator() + DescriptorName(request.name);
  bool written = false;
  if (result == platform::EntryResult::kDone) {
    result = plugins.WriteEntry(DescriptorName(request.name), PluginDescriptor(executable), &error);
    if (result == platform::EntryResult::kRefused) {
      PrinterFailed(Road::kInstall, printer, RefusedFileReason(path));
      return;
    }
    if (result == platform::EntryResult::kFailed) {
      PrinterFailed(Road::kInstall, printer, error.Describe());
      return;
    }
    written = result == platform::EntryResult::kDone;
  }
  // A registration that cannot be written serves nothing: the printer
  // fails as with a descriptor that cannot be written.
  if (const auto registered = settings::WriteSettingText(printer, request.name, request.folder);
      !registered) {
    PrinterFailed(Road::kInstall, printer, registered.error().Describe());
    return;
  }
  LogPrinter(Road::kInstall, printer,
             written ? "registered, " + path + " written"
                     : "registered; " + path + " could not be opened, so none was written");
}

// Deletes one printer's descriptor and then its value. The value goes only
// with its file: a descriptor that stays (not there, in use, no rights)
// keeps its registration too; a refused one says so in the log.
void UnregisterFromPrinter(const std::string& printer, const std::string& folder,
                           const request::PluginRequest& request) {
  platform::PluginFolder plugins;
  platform::EntryResult result = plugins.Open(PluginsPath(folder), /*create=*/false);
  if (result == platform::EntryResult::kRefused) {
    PrinterFailed(Road::kRemove, printer, RefusedFolderReason(PluginsPath(folder)));
    return;
  }
  const std::string name = DescriptorName(request.name);
  const std::string path = PluginsPath(folder) + platform::PathSeparator() + name;
  if (result == platform::EntryResult::kDone) result = plugins.RemoveEntry(name);
  if (result == platform::EntryResult::kRefused) {
    PrinterFailed(Road::kRemove, printer, RefusedFileReason(path));
    return;
  }
  if (result != platform::EntryResult::kDone) {
    LogPrinter(Road::kRemove, printer, "left as it was: " + path + " is not there or stays");
    return;
  }
  if (const auto deleted = settings::DeleteSettingValue(printer, request.name); !deleted) {
    PrinterFailed(Road::kRemove, printer,
                  "removed " + path + ", but not its registration: " + deleted.error().Describe());
    return;
  }
  LogPrinter(Road::kRemove, printer, "removed " + path);
}

// Lists the Quillora printers and calls `serve` with each one's name and
// folder, in list order; a printer without a folder is passed over, and a
// failing component call ends the road after its message. A printer that
// cannot be served as it is (a name that would leave the Plugins folder,
// text that cannot be carried over) gets one message and is not served.
template <typename Serve>
void ForEachPrinterFolder(Road road, PortClient& port, const request::PluginRequest& request,
                          Serve serve) {
  std::vector<std::string> names;
  if (!ListHostPrintersForRoad(port, names)) return;
  const std::string bad_name = BadNameReason(request.name);
  for (const std::string& printer : names) {
    if (!bad_name.empty()) {
      PrinterFailed(road, printer, bad_name);
      continue;
    }
    // Listed with a "?" where the code page holds no character of its
    // name: the component would not know it, and its settings key would be
    // shared by every printer of such a name.
    if (platform::LostInCodePage(printer)) {
      PrinterFailed(road, printer,
                    "the printer's name has characters that this system's code page cannot hold");
      continue;
    }
    bool exact = true;
    const auto folder = port.GetPrinterFolder(printer, &exact);
    if (!folder) {
      platform::ShowAppMessage(folder.error().Describe());
      return;
    }
    if (!exact) {
      PrinterFailed(
          road, printer,
          "the printer's name or folder has characters that this system's text cannot hold");
      continue;
    }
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

std::optional<size_t> ListHostPrintersForRoad(PortClient& port, std::vector<std::string>& names) {
  const auto listing = ListHostPrinters(port, names);
  if (!listing) {
    platform::ShowAppMessage(listing.error().Describe());
    return std::nullopt;
  }
  switch (*listing) {
    case HostPrinterListing::kNotDetected:
      platform::ShowAppMessage(platform::AppString(platform::kStringCannotDetectPrinters));
      return size_t{0};
    case HostPrinterListing::kNoComponent:
      return size_t{0};
    case HostPrinterListing::kListed:
      break;
  }
  return names.size();
}

void InstallPlugin(PortClient& port, const request::PluginRequest& request) {
  if (!CreatePort(port)) return;
  // Cut short, missing or a look-alike, the path would name no program, or
  // another one: a descriptor with it would register that.
  const std::optional<std::string> executable = platform::ExecutablePath();
  ForEachPrinterFolder(
      Road::kInstall, port, request, [&](const std::string& printer, const std::string& folder) {
        if (!executable || executable->empty()) {
          PrinterFailed(Road::kInstall, printer,
                        "the program's own path cannot be read in full (longer than " +
                            std::to_string(platform::kMaxPathChars) +
                            " characters, or with a character that this system's code page "
                            "cannot hold?)");
          return;
        }
        RegisterWithPrinter(printer, folder, request, *executable);
      });
}

void RemovePlugin(PortClient& port, const request::PluginRequest& request) {
  if (!CreatePort(port)) return;
  // Asked once more by the listing, whose answer counts; this one's does not.
  const auto detected = port.DetectPrinters();
  if (!detected) {
    platform::ShowAppMessage(detected.error().Describe());
    return;
  }
  ForEachPrinterFolder(Road::kRemove, port, request,
                       [&request](const std::string& printer, const std::string& folder) {
                         UnregisterFromPrinter(printer, folder, request);
                       });
}

}  // namespace host
