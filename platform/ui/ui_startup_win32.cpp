// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: common controls and OLE.
#include "platform/ui/ui_startup.h"

// clang-format off
// win32_support.h first: it sets the macros the other Windows headers read.
#include "platform/internal/win32_support.h"
#include <commctrl.h>
#include <ole2.h>
// clang-format on

#include "platform/ui/internal/ui_hooks.h"

namespace platform {
namespace {

// The framework registered a message filter for every application, so that
// a call into a busy out-of-process server is retried instead of failing at
// once. This is the same policy: retry every 100 ms for up to 10 seconds.
class StandardMessageFilter final : public IMessageFilter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: COM's references do not decide its lifetime.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    return SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed_ms, DWORD reject_type) override {
    if (reject_type == SERVERCALL_REJECTED) return static_cast<DWORD>(-1);
    return elapsed_ms < kRetryLimitMs ? kRetryDelayMs : static_cast<DWORD>(-1);
  }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }

 private:
  static constexpr DWORD kRetryLimitMs = 10000;
  static constexpr DWORD kRetryDelayMs = 100;
};

StandardMessageFilter g_filter;
IMessageFilter* g_previous_filter = nullptr;

}  // namespace

void StartCommonControls() {
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);
}

// OleInitialize puts the thread into a single-threaded apartment.
bool StartSystemOle() {
  if (FAILED(OleInitialize(nullptr))) return false;
  CoRegisterMessageFilter(&g_filter, &g_previous_filter);
  return true;
}

void StopSystemOle() {
  IMessageFilter* ours = nullptr;
  CoRegisterMessageFilter(g_previous_filter, &ours);
  g_previous_filter = nullptr;
  OleUninitialize();
}

}  // namespace platform
