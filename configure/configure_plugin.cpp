// SPDX-License-Identifier: AGPL-3.0-or-later
#include "configure/configure_plugin.h"

#include <cstdio>

#include "configure/configure_rules.h"
#include "configure/output_folder_browser.h"
#include "platform/ui/app_strings.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "res/dialog_102.h"
#include "settings/settings_store.h"

namespace configure {

namespace {

// The ids of template 102, defined once with the template.
constexpr int kTemplateId = IDD_CONFIGURE;
constexpr int kIconId = IDI_APP;
constexpr int kUseOtherFolderBox = IDC_USE_OTHER_FOLDER;
constexpr int kFolderField = IDC_OTHER_FOLDER;
constexpr int kBrowseButton = IDC_BROWSE;

}  // namespace

CPexaPluginTiffGr4Dlg::CPexaPluginTiffGr4Dlg() : ModalDialog(kTemplateId) {
  m_hIcon = LoadAppIcon(kIconId);
}

void CPexaPluginTiffGr4Dlg::DoDataExchange(platform::DataExchange& dx) {
  dx.Check(kUseOtherFolderBox, m_useOtherCheck);
  dx.Text(kFolderField, m_folderText);
  dx.Control(kUseOtherFolderBox, m_useOtherButton);
}

bool CPexaPluginTiffGr4Dlg::OnInitDialog() {
  ModalDialog::OnInitDialog();
  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);
  SetCaption(DialogCaption(Caption(), m_printer));
  SetItemText(kFolderField, m_otherFolder);
  m_useOtherButton.SetCheck(m_useOtherFolder != 0 ? 1 : 0);
  UpdateFolderControls();
  return true;  // the focus goes to the first tab stop, the check box
}

void CPexaPluginTiffGr4Dlg::UpdateFolderControls() {
  const bool enabled = FolderControlsEnabled(IsDlgButtonChecked(kUseOtherFolderBox));
  EnableDlgItem(kFolderField, enabled);
  EnableDlgItem(kBrowseButton, enabled);
}

void CPexaPluginTiffGr4Dlg::OnCommand(int id) {
  if (id == kUseOtherFolderBox) OnBnClickedUseOther();
  if (id == kBrowseButton) OnBnClickedBrowse();
}

void CPexaPluginTiffGr4Dlg::OnBnClickedUseOther() { UpdateFolderControls(); }

void CPexaPluginTiffGr4Dlg::OnBnClickedBrowse() {
  // Setting the text clears the control's own mark of the user's typing:
  // the dialog keeps it first.
  const bool typed = m_folderEdited || IsItemModified(kFolderField);
  const std::string chosen = BrowseForOutputFolder(Window());
  m_folderEdited = FieldEditedAfterBrowse(typed, chosen);
  SetItemText(kFolderField, FieldAfterBrowse(ItemText(kFolderField), chosen));
}

void CPexaPluginTiffGr4Dlg::OnOK() {
  UpdateData(true);
  m_folderEdited = m_folderEdited || IsItemModified(kFolderField);
  const SettingsOnOkResult settings = SettingsOnOk(m_useOtherCheck, m_folderEdited, m_folderText);
  m_useOtherFolder = settings.useOtherFolder ? 1 : 0;
  if (settings.otherFolder) m_otherFolder = *settings.otherFolder;
  ModalDialog::OnOK();
}

void CPexaPluginTiffGr4Dlg::OnPaint() {
  if (IsIconic()) {
    DrawIconCentered(m_hIcon);
  } else {
    DefaultPaint();
  }
}

void ConfigurePlugin(const request::PluginRequest& request) {
  CPexaPluginTiffGr4Dlg dialog;
  dialog.BecomeMainWindow();
  dialog.m_printer = request.printer;
  // Settings that could not be read (a store held by another process past
  // the wait, damaged, or not this user's) are not shown as defaults: OK
  // would then write those over what is stored. One message says so, and
  // nothing is written.
  const auto stored = settings::ReadPluginSettings(request.printer);
  if (!stored) {
    platform::ShowAppMessage(platform::AppString(platform::kStringCannotReadSettings) +
                             stored.error().Describe());
    return;
  }
  dialog.m_useOtherFolder = stored->useOtherFolder ? 1 : 0;
  dialog.m_otherFolder = stored->otherFolder;
  const platform::Expected<int> result = dialog.DoModal();
  if (!result) {
    // No display to show it on, or no toolkit to draw it with (POSIX): one
    // line that says which, and nothing written.
    std::fprintf(stderr, "%s: /CONFIG cannot show its dialog: %s\n",
                 platform::Application::Current() != nullptr
                     ? platform::Application::Current()->AppName().c_str()
                     : "PexaPluginPdfToImage",
                 result.error().Describe().c_str());
    return;
  }
  if (*result != platform::kIdOk) return;
  // By name: a field added later keeps its own value, not the one that
  // would stand in its place.
  settings::PluginSettings chosen;
  chosen.useOtherFolder = dialog.m_useOtherFolder != 0;
  chosen.otherFolder = dialog.m_otherFolder;
  const platform::Expected<void> saved =
      dialog.m_folderEdited
          ? settings::SavePluginSettings(request.printer, chosen)
          // The folder's value, untouched, keeps its bytes (and its type) as
          // stored.
          : settings::WriteSettingNumber(request.printer, settings::kUseOtherFolderValue,
                                         dialog.m_useOtherFolder != 0 ? 1 : 0);
  // The dialog has closed by now, as after every OK: one message says that
  // what was chosen did not reach the store.
  if (!saved) {
    platform::ShowAppMessage(platform::AppString(platform::kStringCannotSaveSettings) +
                             saved.error().Describe());
  }
}

}  // namespace configure
