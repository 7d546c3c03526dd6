// SPDX-License-Identifier: AGPL-3.0-or-later
// Automation components: an object made by its ProgID, whose methods are
// called by dispatch id with one argument at most. On Windows this is COM
// (IDispatch); elsewhere the contract of docs/PORT_COMPONENT.md: a class
// registered in the registry store, served by a shared module.
#ifndef PLATFORM_AUTOMATION_AUTOMATION_H_
#define PLATFORM_AUTOMATION_AUTOMATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dynamic_library.h"
#include "platform/core/error.h"

namespace platform {

// An argument or a result: nothing, a 16-bit integer (VT_I2) or a string
// (VT_BSTR), in the program's 8-bit text.
struct AutomationValue {
  enum class Type { kEmpty, kInt16, kString };
  Type type = Type::kEmpty;
  int16_t integer = 0;
  std::string text;
  // False for a string answer with a character that the program's 8-bit
  // text cannot hold, which stands as "?" in `text`.
  bool exact = true;

  static AutomationValue Int16(int16_t value) { return {Type::kInt16, value, {}}; }
  static AutomationValue String(std::string value) { return {Type::kString, 0, std::move(value)}; }
};

// One object of a component. Move-only; releases the object when it goes.
class AutomationObject {
 public:
  // Makes an object of the class registered for `prog_id`. nullopt, with
  // `error`, when the class is not registered, its server does not load, or
  // it makes no object.
  [[nodiscard]] static std::optional<AutomationObject> Create(const std::string& prog_id,
                                                              Error* error = nullptr);

  AutomationObject(AutomationObject&& other) noexcept;
  AutomationObject& operator=(AutomationObject&& other) noexcept;
  AutomationObject(const AutomationObject&) = delete;
  AutomationObject& operator=(const AutomationObject&) = delete;
  ~AutomationObject();

  // Calls method `dispid` with `args` for a result of `result_type`
  // (kEmpty: any). The result, or nullopt with `error` when the call fails
  // or answers a value that is not of that type (COM first tries to change
  // it into one); the component's own description of a failure comes with
  // it where it gives one.
  [[nodiscard]] std::optional<AutomationValue> Invoke(int32_t dispid,
                                                      const std::vector<AutomationValue>& args,
                                                      AutomationValue::Type result_type,
                                                      Error* error = nullptr);

 private:
  AutomationObject() = default;
  void Reset() noexcept;
  void* object_ = nullptr;        // IDispatch*, or the module's object
  std::optional<Module> module_;  // POSIX: the serving module, unloaded after
};

}  // namespace platform

#endif  // PLATFORM_AUTOMATION_AUTOMATION_H_
