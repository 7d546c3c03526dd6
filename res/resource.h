// SPDX-License-Identifier: AGPL-3.0-or-later
// Ids of the string table in pexa_plugin_pdf_to_image.rc. The numbers are
// the ones the installer and the port have always looked up; keep them.
#ifndef RES_RESOURCE_H_
#define RES_RESOURCE_H_

#define IDS_CANNOT_LOAD_PORT 132
#define IDS_CANNOT_DETECT_PRINTERS 133
#define IDS_FAILED 134
#define IDS_CANNOT_SAVE_SETTINGS 135
#define IDS_CANNOT_READ_SETTINGS 136

// Their texts: the string table above and the program's own copy for
// systems without resources (platform/ui/app_strings.cpp) both take them from
// here.
#define IDS_CANNOT_LOAD_PORT_TEXT "Cannot load PexaPort"
#define IDS_CANNOT_DETECT_PRINTERS_TEXT \
  " Cannot detect <Quillora> printers. The installation is canceled."
#define IDS_FAILED_TEXT "Failed: "
// Followed by the system's reason.
#define IDS_CANNOT_SAVE_SETTINGS_TEXT "The settings could not be saved: "
#define IDS_CANNOT_READ_SETTINGS_TEXT "The settings could not be read: "

#endif  // RES_RESOURCE_H_
