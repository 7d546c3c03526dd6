// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX only, private to platform/: the interface of the Qt module
// (qt_ui/), which the dialog, the message box and the folder browser load
// on first use, so that no other run maps a Qt library. Both sides are
// built by the same compiler from this header.
#ifndef PLATFORM_UI_INTERNAL_QT_UI_H_
#define PLATFORM_UI_INTERNAL_QT_UI_H_

#include <functional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/expected.h"

namespace platform {

// What a dialog's view reports to the program.
class DialogEvents {
 public:
  virtual ~DialogEvents() = default;
  virtual void OnInit(void* window) = 0;  // the controls exist, before it shows
  virtual void OnShown() = 0;             // inside the modal loop
  virtual void OnCommand(int id) = 0;     // a click of a button other than OK/Cancel
  virtual void OnOk() = 0;                // OK, or Enter through the default button
  virtual void OnCancel() = 0;            // Cancel, Esc or the close box
  virtual void OnDestroy() = 0;
};

// The toolkit's half of a dialog made from a template in res/.
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual int Run() = 0;  // the modal loop; the result End gave
  virtual void End(int result) = 0;
  virtual bool Checked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool Enabled(int id) const = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual bool Modified(int id) const = 0;  // edited by the user since SetText
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetAppIcon() = 0;
  virtual void* Window() const = 0;
  virtual bool Minimized() const = 0;
  virtual void Click(int id) = 0;
  virtual void Type(int id, const std::string& text) = 0;
  virtual void PressEnter() = 0;
  virtual void PressEscape() = 0;
  virtual void CloseBox() = 0;
  virtual bool SavePicture(const std::string& path) const = 0;
};

struct QtUi {
  // A display can be reached: QT_QPA_PLATFORM, or DISPLAY with an X server
  // that accepts a connection, or WAYLAND_DISPLAY. Without one, creating
  // the toolkit's application would end the process.
  bool (*display_available)();
  DialogView* (*create_dialog)(int template_id, DialogEvents* events);
  // The application's message box; `shown`, when set, runs inside its loop
  // with the box's window, for tests.
  void (*show_message)(const std::string& caption, const std::string& text, unsigned icon,
                       const std::function<void(void*)>& shown);
  void (*dismiss_message)(void* box);
  // The folder chooser; false when the user cancelled. `shown`, when set,
  // runs inside its loop with the chooser, for tests, which answer it with
  // answer_browser (a path to confirm, or "" to cancel).
  bool (*browse_folder)(void* owner, const std::string& title,
                        const std::function<void(void*)>& shown, std::string* path);
  void (*answer_browser)(void* browser, const std::string& path);
};

// The module, loaded once; when it is missing or does not load, why: the
// module's path and the loader's words.
Expected<const QtUi*> LoadQtUi();

}  // namespace platform

#endif  // PLATFORM_UI_INTERNAL_QT_UI_H_
