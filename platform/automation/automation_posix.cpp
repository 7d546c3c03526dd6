// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: there is no COM. A class is registered in the registry store as a
// COM in-process server is on Windows, and served by a shared module that
// exports the three functions of docs/PORT_COMPONENT.md.
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/automation/automation.h"
#include "platform/automation/component_text.h"
#include "platform/core/dynamic_library.h"
#include "platform/core/file_system.h"
#include "platform/core/registry.h"

namespace platform {
namespace {

// The module's view of a value; see docs/PORT_COMPONENT.md.
struct PexaPortValue {
  int32_t type;  // 0 empty, 2 a 16-bit integer, 8 a string
  int16_t integer;
  const char* text;
};
constexpr int32_t kPortEmpty = 0;
constexpr int32_t kPortInt16 = 2;
constexpr int32_t kPortString = 8;

using CreateFn = void* (*)(const char* clsid);
using InvokeFn = int32_t (*)(void* object, int32_t dispid, const PexaPortValue* args,
                             int32_t arg_count, PexaPortValue* result, char* error,
                             uint32_t error_size);
using ReleaseFn = void (*)(void* object);

constexpr uint32_t kMaxErrorText = 1024;
// The longest data of a class's default value that is read.
constexpr uint32_t kMaxClassesText = 4096;

// The default value of `path`, the current user's key first and then the
// machine's, as Windows merges the two under HKEY_CLASSES_ROOT.
std::optional<std::string> ClassesDefault(const std::string& path) {
  for (RegistryRoot root : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
    const auto key = RegistryKey::Open(root, "Software\\Classes\\" + path);
    if (!key) continue;
    const auto read = key->ReadString("", kMaxClassesText);
    // An empty value names nothing; one of more than kMaxClassesText bytes,
    // terminator included, is not taken.
    if (!read || read->stored_size == 0 || read->stored_size > kMaxClassesText) {
      return std::nullopt;
    }
    return read->text;
  }
  return std::nullopt;
}

bool IsOneKeyName(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos;
}

// An object and the module that made it; the module goes after its object.
struct Served {
  Module module;
  void* object;
  InvokeFn invoke;
  ReleaseFn release;
};

Served* AsServed(void* object) { return static_cast<Served*>(object); }

}  // namespace

bool AutomationObject::Traits::Close(void* object) {
  Served* served = AsServed(object);
  served->release(served->object);
  delete served;
  return true;
}

Expected<AutomationObject> AutomationObject::Create(const std::string& prog_id) {
  auto fail = [](const std::string& why) { return Error::FromText(why); };
  if (!IsOneKeyName(prog_id)) return fail("invalid class name");
  const auto clsid = ClassesDefault(prog_id + "\\CLSID");
  if (!clsid || !IsOneKeyName(*clsid)) return fail("class " + prog_id + " is not registered");
  const auto server = ClassesDefault("CLSID\\" + *clsid + "\\InprocServer32");
  // Only a full path: a bare name would be looked for along the loader's
  // search path, which the environment decides.
  if (!server || server->empty() || (*server)[0] != '/') {
    return fail("class " + *clsid + " has no server module");
  }
  if (!IsRegularFile(*server)) return fail(*server + " is no regular file");
  auto module = Module::Load(*server);
  if (!module) return fail(module.error().Describe());
  const auto create = module->Function<CreateFn>("PexaPortCreate");
  const auto invoke = module->Function<InvokeFn>("PexaPortInvoke");
  const auto release = module->Function<ReleaseFn>("PexaPortRelease");
  const bool complete = create != nullptr && invoke != nullptr && release != nullptr;
  void* object = complete ? create(clsid->c_str()) : nullptr;
  if (object == nullptr) {
    return fail(complete ? "the component made no object" : *server + " lacks a PexaPort export");
  }
  return AutomationObject(new Served{std::move(*module), object, invoke, release});
}

Expected<AutomationValue> AutomationObject::Invoke(int32_t dispid,
                                                   const std::vector<AutomationValue>& args,
                                                   AutomationValue::Type result_type) {
  if (!object_.valid()) return Error::FromText("no component object");
  const Served& served = *AsServed(object_.get());
  std::vector<std::string> texts;
  texts.reserve(args.size());
  std::vector<PexaPortValue> values;
  for (const AutomationValue& arg : args) {
    texts.push_back(arg.type == AutomationValue::Type::kString ? ToComponentText(arg.text)
                                                               : std::string());
    const int32_t type = arg.type == AutomationValue::Type::kInt16    ? kPortInt16
                         : arg.type == AutomationValue::Type::kString ? kPortString
                                                                      : kPortEmpty;
    values.push_back(PexaPortValue{type, arg.integer, texts.back().c_str()});
  }
  PexaPortValue result{kPortEmpty, 0, nullptr};
  char failure[kMaxErrorText] = {};
  const int32_t status =
      served.invoke(served.object, dispid, values.data(), static_cast<int32_t>(values.size()),
                    &result, failure, sizeof(failure));
  if (status != 0) {
    failure[sizeof(failure) - 1] = '\0';
    const std::string text = FromComponentText(failure);
    return Error::FromText(text.empty() ? "the component's call failed" : text);
  }
  const bool wanted =
      (result_type == AutomationValue::Type::kInt16 && result.type == kPortInt16) ||
      (result_type == AutomationValue::Type::kString && result.type == kPortString) ||
      result_type == AutomationValue::Type::kEmpty;
  if (!wanted) return Error::FromText("the component answered a value of another type");
  if (result.type == kPortInt16) return AutomationValue::Int16(result.integer);
  if (result.type == kPortString) {
    bool exact = true;
    AutomationValue value = AutomationValue::String(
        FromComponentText(result.text != nullptr ? result.text : "", &exact));
    value.exact = exact;
    return value;
  }
  return AutomationValue{};
}

}  // namespace platform
