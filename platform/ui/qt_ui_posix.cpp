// SPDX-License-Identifier: AGPL-3.0-or-later
// POSIX: loading the Qt module on first use.
#include <mutex>
#include <string>

#include "platform/core/dynamic_library.h"
#include "platform/ui/internal/qt_ui.h"

namespace platform {

Expected<const QtUi*> LoadQtUi() {
  static std::once_flag once;
  static const QtUi* ui = nullptr;
  static std::string why;
  std::call_once(once, [] {
    // A path fixed when the program was built: the environment does not
    // choose which code this process runs.
    auto module = Module::Load(PEXA_QT_UI_MODULE);
    if (!module) {
      why = module.error().Describe();
      return;
    }
    using Entry = const QtUi* (*)();
    const auto entry = module->Function<Entry>("PexaQtUi");
    if (entry != nullptr) ui = entry();
    if (ui == nullptr) {
      why = PEXA_QT_UI_MODULE ": not the program's user interface module";
      return;
    }
    // Qt's threads and its exit handlers run code of the module until the
    // process ends: it is never unloaded.
    module->KeepForProcess();
  });
  if (ui == nullptr) return Error::FromText(why);
  return ui;
}

}  // namespace platform
