// SPDX-License-Identifier: AGPL-3.0-or-later
// Draws the configuration dialog as a user sees it, in its two states (box
// cleared; box checked with a folder), for the documentation.
//   dialog_pictures FOLDER   writes FOLDER/dialog_<platform>_cleared.png and
//                            _checked.png (POSIX: Qt's grab of the window)
//   dialog_pictures --show cleared|checked
//                            shows the dialog in that state until it is
//                            closed, for a screenshot of the real window
//                            (Windows, under Wine on a virtual X server)
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "configure/configure_plugin.h"
#include "platform/ui/dialog.h"
#include "settings/settings_store.h"
#include "support/test_support.h"

namespace {

bool Arrange(bool checked) {
  return settings::SavePluginSettings("Office", {checked, checked ? "/srv/quillora/scans" : ""})
      .has_value();
}

int Show(const std::string& state, const std::string& picture) {
  testing_support::RegistrySandbox registry;
  if (!Arrange(state == "checked")) return 1;
  bool saved = picture.empty();
  std::optional<platform::ModalDialog::ScopedTestStep> step;
  if (!picture.empty()) {
    step.emplace([&](platform::ModalDialog& dialog) {
      saved = dialog.SavePictureForTesting(picture);
      dialog.CloseForTesting();
    });
  }
  request::PluginRequest request;
  request.configure = true;
  request.printer = "Office";
  configure::ConfigurePlugin(request);
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--show") == 0) return Show(argv[2], "");
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_pictures FOLDER | --show cleared|checked\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const char* state : {"cleared", "checked"}) {
    const std::string path = folder + "/dialog_posix_" + state + ".png";
    if (Show(state, path) != 0) {
      std::fprintf(stderr, "dialog_pictures: could not draw %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
