// SPDX-License-Identifier: AGPL-3.0-or-later
// A modal dialog from a template, in place of the framework's dialog
// class: the modal loop, data exchange with the controls in both
// directions, handlers by command id, and the few control calls the
// program makes. On Windows the template is a resource of the executable
// and the system's dialog manager runs it; on POSIX the same template,
// described in res/, is laid out with Qt, which is loaded on first use.
#ifndef PLATFORM_UI_DIALOG_H_
#define PLATFORM_UI_DIALOG_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/core/error.h"
#include "platform/core/expected.h"

namespace platform {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

class ModalDialog;

// A push button or check box of a dialog, bound to its control by
// DataExchange::Control.
class DialogButton {
 public:
  // BM_SETCHECK: 1 checked, 0 cleared.
  void SetCheck(int state);
  bool Bound() const { return dialog_ != nullptr; }

 private:
  friend class DataExchange;
  ModalDialog* dialog_ = nullptr;
  int id_ = 0;
};

// One exchange between the controls and a dialog's fields, towards the
// fields when saving, towards the controls otherwise.
class DataExchange {
 public:
  bool saving() const { return saving_; }
  // A check box's state: 0 cleared, 1 checked.
  void Check(int id, int& state);
  // A control's whole text.
  void Text(int id, std::string& text);
  // Binds `button` to control `id` (once; later exchanges leave it).
  void Control(int id, DialogButton& button);

 private:
  friend class ModalDialog;
  DataExchange(ModalDialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  ModalDialog& dialog_;
  bool saving_;
};

class ModalDialog {
 public:
  // The dialog of template `template_id`, without owner.
  explicit ModalDialog(int template_id);
  virtual ~ModalDialog();
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  // Shows the dialog and runs its modal loop. kIdOk when it was closed
  // through OK (or Enter), kIdCancel through Cancel, Esc or the close box;
  // fails when it could not be shown (POSIX: no display, or no Qt module).
  Expected<int> DoModal();

  // While the dialog runs: its window (HWND, or the Qt widget), else null.
  void* Window() const;
  // Puts the dialog's window into the application's main-window slot while
  // the window lives.
  void BecomeMainWindow() { main_window_ = true; }

  // For the dialog's test and for pictures: while it lives, runs `step`
  // inside the modal loop once the dialog shows, as a person's input would
  // arrive; the step in place before comes back when it ends.
  class ScopedTestStep {
   public:
    explicit ScopedTestStep(std::function<void(ModalDialog&)> step);
    ~ScopedTestStep();
    ScopedTestStep(const ScopedTestStep&) = delete;
    ScopedTestStep& operator=(const ScopedTestStep&) = delete;

   private:
    std::function<void(ModalDialog&)> previous_;
  };
  // What a test does to a running dialog, as a person would: click a
  // button, type into a field, press Enter or Esc, use the close box.
  void ClickForTesting(int id);
  void TypeForTesting(int id, const std::string& text);
  // The same for text given in UTF-8, which on Windows need not be text
  // that the code page holds (it is typed wide, as a keyboard would).
  void TypeUtf8ForTesting(int id, const std::string& text);
  void PressEnterForTesting();
  void PressEscapeForTesting();
  void CloseForTesting();
  bool IsEnabledForTesting(int id) const;
  bool IsCheckedForTesting(int id) const { return IsDlgButtonChecked(id); }
  std::string TextForTesting(int id) const { return ItemText(id); }
  std::string CaptionForTesting() const { return Caption(); }
  // The window as a PNG file (POSIX, Qt's grab; Windows draws nothing
  // headless). False when it cannot be had.
  bool SavePictureForTesting(const std::string& path) const;

 protected:
  // The controls exist; the default exchanges data towards them. True: the
  // system sets the focus (to the first tab stop).
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx);
  // A click of a button other than OK and Cancel.
  virtual void OnCommand(int id);
  // The default OK: exchange into the fields, then end with kIdOk.
  virtual void OnOK();
  // The default cancel: end with kIdCancel, exchanging nothing.
  virtual void OnCancel();
  // WM_PAINT; the default paints as the system does.
  virtual void OnPaint();
  // WM_QUERYDRAGICON: the icon to drag for a minimised window; null for
  // the system's default.
  virtual void* OnQueryDragIcon() const { return nullptr; }

  // False when a control refused its value (none of ours do).
  bool UpdateData(bool save);
  void EndDialog(int result);

  bool IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, int state);
  void EnableDlgItem(int id, bool enable);
  std::string ItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  // Whether the user changed edit control `id` since the program last set
  // its text (EM_GETMODIFY; Qt: QLineEdit::isModified). SetItemText clears it.
  bool IsItemModified(int id) const;
  std::string Caption() const;
  void SetCaption(const std::string& text);
  // The icon resource `icon_id` as the window's big (WM_SETICON 1) or
  // small (0) icon; returns the icon's handle (null where none loads).
  void* LoadAppIcon(int icon_id) const;
  void SetIcon(void* icon, bool big);
  // For OnPaint: whether the window is minimised, and drawing `icon` in
  // the middle of the client area after erasing its background.
  bool IsIconic() const;
  void DrawIconCentered(void* icon);
  // The default painting, for when OnPaint has nothing of its own to do.
  void DefaultPaint();

 private:
  friend class DataExchange;
  friend class DialogButton;
  friend class DialogDriver;
  struct View;
  int template_id_;
  bool main_window_ = false;
  std::unique_ptr<View> view_;
};

}  // namespace platform

#endif  // PLATFORM_UI_DIALOG_H_
