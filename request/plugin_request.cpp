// SPDX-License-Identifier: AGPL-3.0-or-later
#include "request/plugin_request.h"

#include <cstddef>
#include <string_view>

#include "platform/core/ascii.h"
#include "platform/core/code_page.h"

namespace request {

namespace {

constexpr std::string_view kInstall = "/INSTALL";
constexpr std::string_view kDirInstall = "/DIRINSTALL=";
constexpr std::string_view kRemove = "/REMOVE";
constexpr std::string_view kConfig = "/CONFIG";
constexpr std::string_view kParentWindow = "/PARENTHWND=";
constexpr std::string_view kPrinter = "/PRINTER=";
constexpr std::string_view kJobId = "/JOBID=";
constexpr std::string_view kFolder = "/FOLDER=";
constexpr std::string_view kName = "/NAME=";
constexpr std::string_view kFiles = "/FILES=";
constexpr std::string_view kLanguage = "/LANG=";
constexpr std::string_view kQuiet = "/QUIET";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string WithoutQuotes(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '"') result += c;
  }
  return result;
}

// Reads an upper-cased hexadecimal number the way "%x" does: blanks, an
// optional "0X", then digits up to the first other character. A number too
// large for 32 bits saturates, as the C run-time's conversion does.
bool ParseHex(std::string_view text, uint32_t* number) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool digits = false;
  if (text.substr(pos, 2) == "0X") {
    digits = true;  // the "0" of the prefix is itself a digit
    pos += 2;
  }
  uint64_t value = 0;
  for (; pos < text.size() && platform::HexDigitValue(text[pos]) >= 0; ++pos) {
    digits = true;
    value = value * 16 + static_cast<uint64_t>(platform::HexDigitValue(text[pos]));
    if (value > 0xFFFFFFFFu) value = 0x100000000u;
  }
  if (!digits) return false;
  *number = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
  return true;
}

// Appends the pieces of a "/FILES=" value, split at each "|" that starts a
// character. The piece after the last bar is always appended, even empty.
void AppendFiles(std::string_view list, std::vector<std::string>* files) {
  size_t start = 0;
  for (size_t bar = platform::FindCharInText(list, '|'); bar != std::string_view::npos;
       bar = platform::FindCharInText(list, '|', start)) {
    files->emplace_back(list.substr(start, bar - start));
    start = bar + 1;
  }
  files->emplace_back(list.substr(start));
}

}  // namespace

PluginRequest parseCommandLine(const std::vector<std::string>& args) {
  PluginRequest request;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Option names are ASCII, and compare so whatever the locale says (a
    // Turkish one upper-cases "i" to a dotted capital). Upper-casing keeps
    // every byte in place, so the value behind an option name starts at the
    // same offset in both copies.
    const std::string upper = platform::AsciiUpperCase(arg);
    auto value_of = [&](std::string_view option) { return arg.substr(option.size()); };
    if (StartsWith(upper, kInstall)) {
      request.install = true;
    } else if (StartsWith(upper, kDirInstall)) {
      request.installDir = std::string(value_of(kDirInstall));
    } else if (StartsWith(upper, kRemove)) {
      request.remove = true;
    } else if (StartsWith(upper, kConfig)) {
      request.configure = true;
    } else if (StartsWith(upper, kParentWindow)) {
      ParseHex(std::string_view(upper).substr(kParentWindow.size()), &request.parentWindow);
    } else if (StartsWith(upper, kPrinter)) {
      request.printer = WithoutQuotes(value_of(kPrinter));
    } else if (StartsWith(upper, kJobId)) {
      request.jobId = WithoutQuotes(value_of(kJobId));
    } else if (StartsWith(upper, kFolder)) {
      request.folder = WithoutQuotes(value_of(kFolder));
    } else if (StartsWith(upper, kName)) {
      request.name = WithoutQuotes(value_of(kName));
    } else if (StartsWith(upper, kFiles)) {
      AppendFiles(WithoutQuotes(value_of(kFiles)), &request.files);
    } else if (StartsWith(upper, kLanguage)) {
      request.language = platform::UpperCaseText(value_of(kLanguage));
    } else if (StartsWith(upper, kQuiet)) {
      request.quiet = true;
    }
  }
  if (request.name.empty()) request.name = kDefaultRegistrationName;
  return request;
}

RunMode selectRunMode(const PluginRequest& request) {
  if (request.install) return RunMode::Install;
  if (request.remove) return RunMode::Remove;
  if (request.configure) return RunMode::Configure;
  return RunMode::Convert;
}

}  // namespace request
