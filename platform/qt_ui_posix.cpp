// POSIX: loading the Qt module on first use.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/internal/qt_ui.h"

namespace platform {

const QtUi* LoadQtUi(Error* error) {
  static std::once_flag once;
  static const QtUi* ui = nullptr;
  static std::string why;
  std::call_once(once, [] {
    // A path fixed when the program was built: the environment does not
    // choose which code this process runs.
    void* module = dlopen(PEXA_QT_UI_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* text = dlerror();
      why = text != nullptr ? text : "cannot load " PEXA_QT_UI_MODULE;
      return;
    }
    using Entry = const QtUi* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "PexaQtUi"));
    if (entry != nullptr) ui = entry();
    if (ui == nullptr) why = PEXA_QT_UI_MODULE ": not the program's user interface module";
  });
  if (ui == nullptr && error != nullptr) *error = Error::FromText(why);
  return ui;
}

}  // namespace platform
