// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows: the dialog manager runs the template from the executable's
// resources, in DialogBoxParamA's modal loop.
#include <vector>

#include "platform/internal/win32_support.h"
#include "platform/internal/win32_text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/internal/ui_hooks.h"

namespace platform {

struct ModalDialog::View {
  HWND window = nullptr;
};

namespace {

// Posted to the dialog once it shows, for a test's step.
constexpr UINT kRunTestStep = WM_APP + 1;

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace

// The dialog procedure calls into the dialog's handlers, which are
// protected; this friend carries the calls.
class DialogDriver {
 public:
  static INT_PTR Handle(ModalDialog& dialog, HWND window, UINT message, WPARAM wparam) {
    switch (message) {
      case WM_COMMAND: {
        const int id = LOWORD(wparam);
        // IDOK comes from the OK button and from Enter through the default
        // button; IDCANCEL from Cancel, Esc and the close box.
        if (id == kIdOk) {
          dialog.OnOK();
        } else if (id == kIdCancel) {
          dialog.OnCancel();
        } else if (HIWORD(wparam) == BN_CLICKED) {
          dialog.OnCommand(id);
        }
        return TRUE;
      }
      case WM_PAINT:
        dialog.OnPaint();
        return TRUE;
      case WM_QUERYDRAGICON:
        // The one message whose answer is the procedure's return value.
        return reinterpret_cast<INT_PTR>(dialog.OnQueryDragIcon());
      case kRunTestStep:
        RunDialogTestStep(dialog);
        return TRUE;
      case WM_DESTROY: {
        Application* app = Application::Current();
        if (app != nullptr && app->MainWindow() == window) app->SetMainWindow(nullptr);
        dialog.view_->window = nullptr;
        return FALSE;
      }
      default:
        return FALSE;
    }
  }

  static INT_PTR Init(ModalDialog& dialog, HWND window) {
    dialog.view_->window = window;
    if (dialog.main_window_) {
      if (Application* app = Application::Current()) app->SetMainWindow(window);
    }
    const bool focus = dialog.OnInitDialog();
    PostMessageA(window, kRunTestStep, 0, 0);
    return focus ? TRUE : FALSE;
  }
};

namespace {

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // No exception may unwind through the dialog manager.
  try {
    if (message == WM_INITDIALOG) {
      auto* dialog = reinterpret_cast<ModalDialog*>(lparam);
      SetWindowLongPtrA(window, DWLP_USER, lparam);
      return DialogDriver::Init(*dialog, window);
    }
    auto* dialog = reinterpret_cast<ModalDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr) return FALSE;
    return DialogDriver::Handle(*dialog, window, message, wparam);
  } catch (...) {
    return FALSE;
  }
}

HWND Item(HWND window, int id) { return GetDlgItem(window, id); }

}  // namespace

ModalDialog::ModalDialog(int template_id) : template_id_(template_id), view_(new View) {}

ModalDialog::~ModalDialog() = default;

Expected<int> ModalDialog::DoModal() {
  const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(template_id_),
                                         nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
  if (result == -1) return Error::LastOsError();
  return static_cast<int>(result);
}

void* ModalDialog::Window() const { return view_->window; }

void ModalDialog::EndDialog(int result) {
  if (view_->window != nullptr) ::EndDialog(view_->window, result);
}

bool ModalDialog::IsDlgButtonChecked(int id) const {
  return ::IsDlgButtonChecked(view_->window, id) == BST_CHECKED;
}

void ModalDialog::CheckDlgButton(int id, int state) {
  SendMessageA(Item(view_->window, id), BM_SETCHECK, state != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ModalDialog::EnableDlgItem(int id, bool enable) {
  EnableWindow(Item(view_->window, id), enable ? TRUE : FALSE);
}

namespace {

// Read wide: the "A" call converts with best fit, and a folder typed as
// "C:\out\u0141" would come back as "C:\outL", someone else's folder. A
// character the code page cannot hold comes back as "?" (LostInCodePage).
std::string TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::vector<wchar_t> text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return MarkedAnsi(std::wstring_view(text.data(), static_cast<size_t>(got > 0 ? got : 0)));
}

}  // namespace

std::string ModalDialog::ItemText(int id) const { return TextOf(Item(view_->window, id)); }

void ModalDialog::SetItemText(int id, const std::string& text) {
  SetWindowTextA(Item(view_->window, id), text.c_str());
}

bool ModalDialog::IsItemModified(int id) const {
  return SendMessageA(Item(view_->window, id), EM_GETMODIFY, 0, 0) != 0;
}

std::string ModalDialog::Caption() const { return TextOf(view_->window); }

void ModalDialog::SetCaption(const std::string& text) {
  SetWindowTextA(view_->window, text.c_str());
}

void* ModalDialog::LoadAppIcon(int icon_id) const {
  return LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon_id));
}

void ModalDialog::SetIcon(void* icon, bool big) {
  SendMessageA(view_->window, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
               reinterpret_cast<LPARAM>(icon));
}

bool ModalDialog::IsIconic() const { return ::IsIconic(view_->window) != FALSE; }

void ModalDialog::DrawIconCentered(void* icon) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(view_->window, &paint);
  SendMessageA(view_->window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int width = GetSystemMetrics(SM_CXICON);
  const int height = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(view_->window, &client);
  const int x = (client.right - client.left - width + 1) / 2;
  const int y = (client.bottom - client.top - height + 1) / 2;
  DrawIcon(dc, x, y, static_cast<HICON>(icon));
  EndPaint(view_->window, &paint);
}

void ModalDialog::DefaultPaint() {
  // The dialog manager paints what the procedure leaves: validate nothing
  // here, so that its default handling draws the controls.
  PAINTSTRUCT paint;
  BeginPaint(view_->window, &paint);
  EndPaint(view_->window, &paint);
}

void ModalDialog::ClickForTesting(int id) { SendMessageA(Item(view_->window, id), BM_CLICK, 0, 0); }

void ModalDialog::TypeForTesting(int id, const std::string& text) {
  // Typed over the whole text, as a person would: unlike WM_SETTEXT, this
  // marks the control as modified.
  const HWND item = Item(view_->window, id);
  SetFocus(item);
  SendMessageA(item, EM_SETSEL, 0, -1);
  SendMessageA(item, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

void ModalDialog::TypeUtf8ForTesting(int id, const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                                      static_cast<int>(text.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  const HWND item = Item(view_->window, id);
  SetFocus(item);
  SendMessageW(item, EM_SETSEL, 0, -1);
  SendMessageW(item, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
}

void ModalDialog::PressEnterForTesting() {
  // The dialog manager turns Enter into the default button's command.
  PostMessageA(GetFocus() != nullptr ? GetFocus() : view_->window, WM_KEYDOWN, VK_RETURN, 0);
}

void ModalDialog::PressEscapeForTesting() {
  PostMessageA(GetFocus() != nullptr ? GetFocus() : view_->window, WM_KEYDOWN, VK_ESCAPE, 0);
}

void ModalDialog::CloseForTesting() { PostMessageA(view_->window, WM_SYSCOMMAND, SC_CLOSE, 0); }

bool ModalDialog::IsEnabledForTesting(int id) const {
  return IsWindowEnabled(Item(view_->window, id)) != FALSE;
}

bool ModalDialog::SavePictureForTesting(const std::string&) const { return false; }

}  // namespace platform
