// SPDX-License-Identifier: AGPL-3.0-or-later
// One run's command line, read into a request, and the task it selects.
#ifndef REQUEST_PLUGIN_REQUEST_H_
#define REQUEST_PLUGIN_REQUEST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace request {

// The name a registration takes when the command line gives none.
inline constexpr char kDefaultRegistrationName[] = "Pdf To Image";

struct PluginRequest {
  bool install = false;
  bool remove = false;
  bool configure = false;
  std::string installDir;
  uint32_t parentWindow = 0;
  std::string printer;
  std::string jobId;
  std::string folder;
  std::string name;
  std::vector<std::string> files;  // relative to `folder`, in command-line order
  std::string language;
  // Run by an installer: no message may wait for a click.
  bool quiet = false;
};

enum class RunMode { Install, Remove, Configure, Convert };

// Reads every argument after the program path (args[0]). Rejects nothing and
// reports nothing: unknown arguments are ignored, malformed values accepted.
PluginRequest parseCommandLine(const std::vector<std::string>& args);

// install > remove > configure > convert, whatever the argument order.
RunMode selectRunMode(const PluginRequest& request);

}  // namespace request

#endif  // REQUEST_PLUGIN_REQUEST_H_
