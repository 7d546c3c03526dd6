// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: the dialog's widgets come from the Qt module, loaded on first use.
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/internal/qt_ui.h"
#include "platform/ui/internal/ui_hooks.h"

namespace platform {

// Carries the view's events to the dialog's protected handlers.
class DialogDriver : public DialogEvents {
 public:
  explicit DialogDriver(ModalDialog& dialog) : dialog_(dialog) {}
  void OnInit(void* window) override {
    if (dialog_.main_window_) {
      // Registered before OnInitDialog runs, so that code in that handler already finds this
      // window through Application::MainWindow.
      if (Application* app = Application::Current()) app->SetMainWindow(window);
    }
    // The answer is dropped here; the Windows driver returns it to the dialog manager, which uses
    // it to decide the default focus.
    dialog_.OnInitDialog();
  }
  void OnShown() override { RunDialogTestStep(dialog_); }
  void OnCommand(int id) override { dialog_.OnCommand(id); }
  void OnOk() override { dialog_.OnOK(); }
  void OnCancel() override { dialog_.OnCancel(); }
  void OnDestroy() override {
    Application* app = Application::Current();
    // Clears only this dialog's own registration: a dialog opened over the main one has another
    // window and leaves the entry alone.
    if (app != nullptr && app->MainWindow() == dialog_.Window()) app->SetMainWindow(nullptr);
  }

 private:
  ModalDialog& dialog_;
};

// The View is made with the dialog, but the pointer in it is set only while DoModal runs. Outside
// that time, queries of the window or its controls give false, null or an empty string, and
// setters do nothing.
struct ModalDialog::View {
  std::unique_ptr<DialogView> view;
};

ModalDialog::ModalDialog(int template_id) : template_id_(template_id), view_(new View) {}

ModalDialog::~ModalDialog() = default;

Expected<int> ModalDialog::DoModal() {
  const auto loaded = LoadQtUi();
  if (!loaded) return loaded.error();
  const QtUi* ui = *loaded;
  if (!ui->display_available()) return Error::FromText("no display can be reached");
  DialogDriver driver(*this);
  view_->view.reset(ui->create_dialog(template_id_, &driver));
  if (!view_->view) return Error::FromText("the dialog could not be made");
  const int result = view_->view->Run();
  driver.OnDestroy();
  view_->view.reset();
  return result;
}

void* ModalDialog::Window() const { return view_->view ? view_->view->Window() : nullptr; }

void ModalDialog::EndDialog(int result) {
  if (view_->view) view_->view->End(result);
}

bool ModalDialog::IsDlgButtonChecked(int id) const {
  return view_->view && view_->view->Checked(id);
}

void ModalDialog::CheckDlgButton(int id, int state) {
  // A nonzero state checks the button: 2 does the same as 1.
  if (view_->view) view_->view->SetChecked(id, state != 0);
}

void ModalDialog::EnableDlgItem(int id, bool enable) {
  if (view_->view) view_->view->Enable(id, enable);
}

std::string ModalDialog::ItemText(int id) const {
  return view_->view ? view_->view->Text(id) : std::string();
}

void ModalDialog::SetItemText(int id, const std::string& text) {
  if (view_->view) view_->view->SetText(id, text);
}

bool ModalDialog::IsItemModified(int id) const { return view_->view && view_->view->Modified(id); }

std::string ModalDialog::Caption() const {
  return view_->view ? view_->view->Caption() : std::string();
}

void ModalDialog::SetCaption(const std::string& text) {
  if (view_->view) view_->view->SetCaption(text);
}

// The icon lives in the Qt module; a marker stands for it here.
void* ModalDialog::LoadAppIcon(int icon_id) const {
  static int app_icon = 0;
  // Only the address matters: 131 gives a non-null pointer that SetIcon acts on, while another id,
  // say 130, gives null, which SetIcon ignores.
  return icon_id == 131 ? &app_icon : nullptr;
}

void ModalDialog::SetIcon(void* icon, bool) {
  if (view_->view && icon != nullptr) view_->view->SetAppIcon();
}

bool ModalDialog::IsIconic() const { return view_->view && view_->view->Minimized(); }

// Qt paints a minimised window's icon itself.
void ModalDialog::DrawIconCentered(void*) {}

void ModalDialog::DefaultPaint() {}

void ModalDialog::ClickForTesting(int id) {
  if (view_->view) view_->view->Click(id);
}

void ModalDialog::TypeForTesting(int id, const std::string& text) {
  if (view_->view) view_->view->Type(id, text);
}

// The locale's text is UTF-8 here.
void ModalDialog::TypeUtf8ForTesting(int id, const std::string& text) { TypeForTesting(id, text); }

void ModalDialog::PressEnterForTesting() {
  if (view_->view) view_->view->PressEnter();
}

void ModalDialog::PressEscapeForTesting() {
  if (view_->view) view_->view->PressEscape();
}

void ModalDialog::CloseForTesting() {
  if (view_->view) view_->view->CloseBox();
}

bool ModalDialog::IsEnabledForTesting(int id) const {
  return view_->view && view_->view->Enabled(id);
}

bool ModalDialog::SavePictureForTesting(const std::string& path) const {
  return view_->view && view_->view->SavePicture(path);
}

}  // namespace platform
