// SPDX-License-Identifier: AGPL-3.0-or-later
// The reference port component for Linux hosts. DetectPrinters (dispatch id
// 14) answers 1 when the CUPS scheduler answers; GetPrinterFolder (40)
// answers the folder the registry store names for the printer:
// HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE,
// "Software\Pexa\PexaPort\Printers", value <printer name>.
#include "port_component/pexa_port_component.h"

#include <cstring>
#include <string>

#include "platform/automation/component_text.h"
#include "platform/core/registry.h"
#include "platform/spooler/spooler.h"

namespace {

constexpr int32_t kDetectPrinters = 14;
constexpr int32_t kGetPrinterFolder = 40;
constexpr char kPrintersKey[] = "Software\\Pexa\\PexaPort\\Printers";
// The longest folder this component hands out.
constexpr uint32_t kMaxFolderBytes = 4096;

struct PortObject {
  std::string answer;  // the text of the last string result
};

int32_t Fail(char* error, uint32_t error_size, const std::string& why) {
  if (error != nullptr && error_size > 0) {
    const size_t length = why.size() < error_size - 1 ? why.size() : error_size - 1;
    std::memcpy(error, why.data(), length);
    error[length] = '\0';
  }
  return 1;
}

std::string FolderOf(const std::string& printer) {
  for (auto root : {platform::RegistryRoot::kCurrentUser, platform::RegistryRoot::kLocalMachine}) {
    const auto key = platform::RegistryKey::Open(root, kPrintersKey);
    if (!key) continue;
    const auto read = key->ReadString(printer, kMaxFolderBytes);
    // The data must fit kMaxFolderBytes whole, terminator and all.
    if (!read || read->stored_size > kMaxFolderBytes) continue;
    return read->text;
  }
  return std::string();
}

}  // namespace

extern "C" void* PexaPortCreate(const char* /*clsid*/) {
  try {
    return new PortObject;
  } catch (...) {
    return nullptr;
  }
}

extern "C" int32_t PexaPortInvoke(void* object, int32_t dispid, const PexaPortValue* args,
                                  int32_t arg_count, PexaPortValue* result, char* error,
                                  uint32_t error_size) {
  auto* port = static_cast<PortObject*>(object);
  if (port == nullptr || result == nullptr) return Fail(error, error_size, "no object");
  try {
    if (dispid == kDetectPrinters) {
      if (arg_count != 0) return Fail(error, error_size, "DetectPrinters takes no argument");
      // Any answer of the scheduler counts, a list without printers too.
      *result = PexaPortValue{
          2, platform::EnumLocalPrinters().has_value() ? int16_t{1} : int16_t{0}, nullptr};
      return 0;
    }
    if (dispid == kGetPrinterFolder) {
      if (arg_count != 1 || args == nullptr || args[0].type != 8 || args[0].text == nullptr) {
        return Fail(error, error_size, "GetPrinterFolder takes one string");
      }
      // The store holds 8-bit text in the user's locale; the contract speaks
      // UTF-8.
      const std::string printer = platform::FromComponentText(args[0].text);
      port->answer = platform::ToComponentText(FolderOf(printer));
      *result = PexaPortValue{8, 0, port->answer.c_str()};
      return 0;
    }
    return Fail(error, error_size, "unknown dispatch id " + std::to_string(dispid));
  } catch (...) {
    return Fail(error, error_size, "out of memory");
  }
}

extern "C" void PexaPortRelease(void* object) { delete static_cast<PortObject*>(object); }
