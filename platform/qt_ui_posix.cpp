// POSIX: loading the Qt module on first use.
#include <dlfcn.h>

#include <mutex>

#include "platform/internal/qt_ui.h"

namespace platform {

const QtUi* LoadQtUi() {
  static std::once_flag once;
  static const QtUi* ui = nullptr;
  std::call_once(once, [] {
    // A path fixed when the program was built: the environment does not
    // choose which code this process runs.
    void* module = dlopen(PEXA_QT_UI_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return;
    using Entry = const QtUi* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "PexaQtUi"));
    if (entry != nullptr) ui = entry();
  });
  return ui;
}

}  // namespace platform
