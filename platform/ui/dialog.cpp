// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/ui/dialog.h"

#include <utility>

#include "platform/ui/internal/ui_hooks.h"

namespace platform {
namespace {

// A function-local static is built on first use, so a step can be set even during static
// initialisation.
std::function<void(ModalDialog&)>& TestStep() {
  static std::function<void(ModalDialog&)> step;
  return step;
}

}  // namespace

void DialogButton::SetCheck(int state) {
  if (dialog_ != nullptr) dialog_->CheckDlgButton(id_, state);
}

void DataExchange::Check(int id, int& state) {
  if (saving_) {
    // Any checked state is saved as exactly 1.
    state = dialog_.IsDlgButtonChecked(id) ? 1 : 0;
  } else {
    dialog_.CheckDlgButton(id, state);
  }
}

void DataExchange::Text(int id, std::string& text) {
  if (saving_) {
    text = dialog_.ItemText(id);
  } else {
    dialog_.SetItemText(id, text);
  }
}

void DataExchange::Control(int id, DialogButton& button) {
  // DoDataExchange runs again for each exchange, at start and at OK, so the first binding stands
  // and repeats do nothing.
  if (button.dialog_ != nullptr) return;
  button.dialog_ = &dialog_;
  button.id_ = id;
}

// The old step is kept and put back on destruction, so nested scopes must end in reverse order.
ModalDialog::ScopedTestStep::ScopedTestStep(std::function<void(ModalDialog&)> step)
    : previous_(std::exchange(TestStep(), std::move(step))) {}

ModalDialog::ScopedTestStep::~ScopedTestStep() { TestStep() = std::move(previous_); }

// Called by the platform file once the dialog shows: the test's step, if
// one is set, runs now, inside the modal loop.
void RunDialogTestStep(ModalDialog& dialog) {
  if (TestStep()) TestStep()(dialog);
}

bool ModalDialog::OnInitDialog() { return UpdateData(false); }

void ModalDialog::DoDataExchange(DataExchange&) {}

void ModalDialog::OnCommand(int) {}

void ModalDialog::OnOK() {
  // The fields are filled before the dialog ends, so the caller finds the new values once DoModal
  // returns kIdOk.
  if (UpdateData(true)) EndDialog(kIdOk);
}

void ModalDialog::OnCancel() { EndDialog(kIdCancel); }

void ModalDialog::OnPaint() { DefaultPaint(); }

// The direction travels in the exchange object, so one DoDataExchange override serves both loading
// and saving. The result is always true, so the default OnOK always closes the dialog.
bool ModalDialog::UpdateData(bool save) {
  DataExchange exchange(*this, save);
  DoDataExchange(exchange);
  return true;
}

}  // namespace platform
