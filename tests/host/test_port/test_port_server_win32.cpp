// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the test port component as an in-process COM server. Its class
// is registered in the test's Wine prefix by scripts/test.sh (win64 stage):
// ProgID "PexaPort.Port", class id kTestPortClsid.
#include <new>
#include <string>

// clang-format off
#include "platform/internal/win32_support.h"
#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>
// clang-format on

#include "test_port_logic.h"

// Serves the test port over COM. DllGetClassObject hands out one static factory, whose
// CreateInstance makes a reference-counted Port, and Port::Invoke answers calls 14 and 40 with
// what the test_port functions choose. Text crosses as BSTRs, which Narrow and Wide convert from
// and to the ANSI code page. The number of live Ports decides whether the DLL may be unloaded.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow();

namespace {

// {6F1A8D2E-3B4C-4E5F-9A1B-2C3D4E5F6A7B}
constexpr CLSID kTestPortClsid = {
    0x6f1a8d2e, 0x3b4c, 0x4e5f, {0x9a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x6a, 0x7b}};

LONG g_objects = 0;

// The buffer has two bytes per UTF-16 unit and one spare, so 3 units get 7 bytes. With an explicit
// length no terminator is written, so the returned count is the exact size. A null BSTR has length
// 0 and gives an empty string.
std::string Narrow(BSTR text) {
  const int length = SysStringLen(text);
  std::string narrow(static_cast<size_t>(length) * 2 + 1, '\0');
  const int written = WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(),
                                          static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return narrow;
}

// The first conversion only measures; the second fills the BSTR, to which SysAllocStringLen has
// already added a terminator. The caller owns the result.
BSTR Wide(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  BSTR wide = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide, length);
  return wide;
}

// DISP_E_EXCEPTION sends the caller to the EXCEPINFO for the cause. It is cleared first so that
// the unset strings and the deferred fill-in pointer are null. The caller frees the description.
HRESULT Raise(EXCEPINFO* exception, const std::string& what) {
  if (exception != nullptr) {
    *exception = EXCEPINFO{};
    exception->scode = E_FAIL;
    exception->bstrDescription = Wide(test_port::FailureText(what));
  }
  return DISP_E_EXCEPTION;
}

class Port final : public IDispatch {
 public:
  Port() { InterlockedIncrement(&g_objects); }
  ~Port() { InterlockedDecrement(&g_objects); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone after the delete.
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) {
      test_port::Log("release");
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // No names are mapped to ids, so a caller has to pass 14 or 40 to Invoke directly.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT*) override {
    // A bit test, not a comparison: method and property-get together (1 | 2 = 3) pass,
    // property-get alone (2) does not.
    if ((flags & DISPATCH_METHOD) == 0 || params == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (id == 14) {
      test_port::Log("detect");
      if (test_port::Fails("detect")) return Raise(exception, "detect");
      // A caller that drops the answer passes null. VariantInit does not free what the variant
      // held before.
      if (result != nullptr) {
        VariantInit(result);
        if (test_port::DetectAnswersWrongType()) {
          result->vt = VT_BSTR;
          result->bstrVal = Wide("not a number");
        } else {
          result->vt = VT_I2;
          result->iVal = static_cast<SHORT>(test_port::DetectAnswer());
        }
      }
      return S_OK;
    }
    if (id == 40) {
      // Checked before the log line, so a refused argument leaves no "folder" entry. A BSTR passed
      // by reference has another type value and is refused too.
      if (params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
      const std::string printer = Narrow(params->rgvarg[0].bstrVal);
      test_port::Log("folder " + printer);
      if (test_port::Fails("folder")) return Raise(exception, "folder");
      if (result != nullptr) {
        VariantInit(result);
        result->vt = VT_BSTR;
        result->bstrVal = Wide(test_port::FolderOf(printer));
      }
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Starts at 1 for the creator, which must release it.
  LONG references_ = 1;
};

class Factory final : public IClassFactory {
 public:
  // Takes no reference, as the factory's counts are constants.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: COM's references do not decide its lifetime.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    test_port::Log("create");
    if (test_port::Fails("create")) return E_FAIL;
    Port* port = new (std::nothrow) Port;
    if (port == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = port->QueryInterface(iid, object);
    // Drops the creator's reference. On success the count goes 1, 2, 1 and the caller holds the
    // last one. For an unsupported interface it goes from 1 to 0, so the object is deleted and
    // "release" follows "create" in the log.
    port->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!IsEqualCLSID(clsid, kTestPortClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
