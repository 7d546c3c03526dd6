// SPDX-License-Identifier: AGPL-3.0-or-later
// The configuration task: the printer's settings dialog.
#ifndef CONFIGURE_CONFIGURE_PLUGIN_H_
#define CONFIGURE_CONFIGURE_PLUGIN_H_

#include <string>

#include "platform/ui/dialog.h"
#include "request/plugin_request.h"

namespace configure {

// The dialog on template 102. The road fills m_printer, m_useOtherFolder and
// m_otherFolder before it runs and reads them after OK, with
// m_folderEdited: m_otherFolder is the field's text only when the user
// changed the field; otherwise it stays as the road gave it.
class CPexaPluginTiffGr4Dlg : public platform::ModalDialog {
 public:
  CPexaPluginTiffGr4Dlg();

  void* m_hIcon = nullptr;
  std::string m_printer;
  int m_useOtherFolder = 0;
  std::string m_otherFolder;
  bool m_folderEdited = false;
  int m_useOtherCheck = 0;
  std::string m_folderText;
  platform::DialogButton m_useOtherButton;

  // The enabling rule: the field and "..." follow the check box.
  void UpdateFolderControls();
  // The icon for a minimised window's drag (WM_QUERYDRAGICON).
  void* OnQueryDragIcon() const override { return m_hIcon; }

 protected:
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnOK() override;
  void OnPaint() override;

 private:
  void OnBnClickedUseOther();
  void OnBnClickedBrowse();
};

// The /CONFIG road: the dialog for request.printer, with its stored
// settings, saving both only when it is closed with OK; a store that cannot
// be written then gets one message, "The settings could not be saved: "
// and the system's reason. Without a display (POSIX) it says so on
// standard error, in one line, and writes nothing.
void ConfigurePlugin(const request::PluginRequest& request);

}  // namespace configure

#endif  // CONFIGURE_CONFIGURE_PLUGIN_H_
