// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: COM automation through IDispatch, on the thread that started OLE.
#include "platform/automation/automation.h"

// clang-format off
#include "platform/internal/win32_support.h"
#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>
// clang-format on

#include <utility>

#include "platform/automation/component_text.h"
#include "platform/internal/win32_handles.h"

namespace platform {
namespace {

// Creates a COM object from its ProgID and calls its methods by dispatch id, turning arguments and
// answers between AutomationValue and VARIANT. Create leaves one IDispatch reference in object_ as
// an untyped pointer; Invoke casts it back through this helper, and Reset releases it. Each
// failure goes to ReportError and comes back as nullopt. Strings pass through the component text
// functions in both directions, so callers see only 8-bit text.
IDispatch* AsDispatch(void* object) { return static_cast<IDispatch*>(object); }

// A VARIANT that clears itself.
struct ScopedVariant {
  VARIANT value;
  ScopedVariant() { VariantInit(&value); }
  ~ScopedVariant() { VariantClear(&value); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
};

// The description a failed Invoke gives: the server's own words from
// EXCEPINFO when it filled them in, else the HRESULT's.
Error InvokeError(HRESULT hr, EXCEPINFO& exception) {
  // A server may put off filling the structure, so this callback has to run before scode or the
  // description is read.
  if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
  // With DISP_E_EXCEPTION and an scode of E_FAIL, the error is built from E_FAIL; if scode is no
  // failure code, hr itself is used.
  Error error =
      Error::FromHresult(hr == DISP_E_EXCEPTION && FAILED(exception.scode) ? exception.scode : hr);
  if (exception.bstrDescription != nullptr && SysStringLen(exception.bstrDescription) > 0) {
    error = Error::FromText(FromComponentText(
        std::wstring(exception.bstrDescription, SysStringLen(exception.bstrDescription))));
  }
  // The caller of Invoke owns these three strings. They are freed only after the description has
  // been copied, and SysFreeString accepts null.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return error;
}

}  // namespace

bool AutomationObject::Traits::Close(void* object) {
  AsDispatch(object)->Release();
  return true;
}

Expected<AutomationObject> AutomationObject::Create(const std::string& prog_id) {
  CLSID clsid = {};
  const std::wstring name = ToComponentText(prog_id);
  HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
  ComPtr<IDispatch> dispatch;
  // In-process or out-of-process: whichever the class is registered as.
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          dispatch.ReceiveVoid());
  }
  if (FAILED(hr) || !dispatch) return Error::FromHresult(FAILED(hr) ? hr : E_NOINTERFACE);
  return AutomationObject(dispatch.Detach());
}

Expected<AutomationValue> AutomationObject::Invoke(int32_t dispid,
                                                   const std::vector<AutomationValue>& args,
                                                   AutomationValue::Type result_type) {
  if (!object_.valid()) return Error::FromHresult(E_POINTER);
  // DISPPARAMS takes the arguments last first.
  std::vector<VARIANTARG> variants(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const AutomationValue& arg = args[args.size() - 1 - i];
    VARIANTARG& variant = variants[i];
    VariantInit(&variant);
    if (arg.type == AutomationValue::Type::kInt16) {
      variant.vt = VT_I2;
      variant.iVal = arg.integer;
    } else if (arg.type == AutomationValue::Type::kString) {
      const std::wstring wide = ToComponentText(arg.text);
      variant.vt = VT_BSTR;
      variant.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
  }
  DISPPARAMS params = {variants.empty() ? nullptr : variants.data(), nullptr,
                       static_cast<UINT>(variants.size()), 0};
  ScopedVariant result;
  EXCEPINFO exception = {};
  UINT bad_argument = 0;
  HRESULT hr = AsDispatch(object_.get())
                   ->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                            &result.value, &exception, &bad_argument);
  for (VARIANTARG& variant : variants) VariantClear(&variant);
  if (FAILED(hr)) return InvokeError(hr, exception);
  // As the framework's automation client does: the answer is changed into
  // the type the caller asked for, and a value that will not change fails.
  const VARTYPE wanted = result_type == AutomationValue::Type::kInt16    ? VT_I2
                         : result_type == AutomationValue::Type::kString ? VT_BSTR
                                                                         : VT_EMPTY;
  if (wanted != VT_EMPTY && result.value.vt != wanted) {
    hr = VariantChangeType(&result.value, &result.value, 0, wanted);
    if (FAILED(hr)) return Error::FromHresult(hr);
  }
  if (result.value.vt == VT_I2) return AutomationValue::Int16(result.value.iVal);
  if (result.value.vt == VT_BSTR) {
    const BSTR text = result.value.bstrVal;
    bool exact = true;
    AutomationValue value = AutomationValue::String(
        FromComponentText(std::wstring(text != nullptr ? text : L"", SysStringLen(text)), &exact));
    value.exact = exact;
    return value;
  }
  return AutomationValue{};
}

}  // namespace platform
