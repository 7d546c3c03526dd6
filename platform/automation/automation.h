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

#include "platform/core/error.h"
#include "platform/core/expected.h"
#include "platform/core/scoped_handle.h"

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
  // Makes an object of the class registered for `prog_id`. Fails when the
  // class is not registered, its server does not load, or it makes no
  // object.
  static Expected<AutomationObject> Create(const std::string& prog_id);

  // An object that holds nothing: every call on it fails.
  AutomationObject() = default;
  AutomationObject(AutomationObject&& other) noexcept = default;
  AutomationObject& operator=(AutomationObject&& other) noexcept = default;

  // Calls method `dispid` with `args` for a result of `result_type`
  // (kEmpty: any). Fails when the call fails or answers a value that is
  // not of that type (COM first tries to change it into one); the
  // component's own description of a failure is the error where it gives
  // one.
  Expected<AutomationValue> Invoke(int32_t dispid, const std::vector<AutomationValue>& args,
                                   AutomationValue::Type result_type);

  bool held() const { return object_.valid(); }

 private:
  // IDispatch*; on POSIX the object together with the module that serves
  // it, which is unloaded after the object is released.
  struct Traits {
    using Type = void*;
    static constexpr void* Invalid() { return nullptr; }
    static bool Close(void* object);  // automation_*.cpp
  };
  explicit AutomationObject(void* object) : object_(object) {}
  ScopedGeneric<Traits> object_;
};

}  // namespace platform

#endif  // PLATFORM_AUTOMATION_AUTOMATION_H_
