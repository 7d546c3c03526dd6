// SPDX-License-Identifier: AGPL-3.0-or-later
// Dialog template 102, the configuration dialog, and icon group 131: one
// description for both platforms. The .rc builds the Windows template from
// it; the POSIX dialog lays its widgets out from it. Positions and sizes
// are dialog units.
#ifndef RES_DIALOG_102_H_
#define RES_DIALOG_102_H_

#define IDD_CONFIGURE 102
#define IDI_APP 131

#define IDC_USE_OTHER_FOLDER 1000
#define IDC_OTHER_FOLDER 1001
#define IDC_BROWSE 1002

#define DLG102_RECT 0, 0, 320, 90
#define DLG102_CAPTION "PexaPlugin PdfToImage"
#define DLG102_FONT_POINTS 8
#define DLG102_FONT_FACE "MS Shell Dlg"

// The controls, in tab order: text, id, place and size.
#define DLG102_LABEL_TEXT "Destination: "
#define DLG102_LABEL_RECT 14, 14, 42, 8
#define DLG102_CHECK_TEXT "Use a different output folder:"
#define DLG102_CHECK_RECT 14, 29, 111, 10
#define DLG102_EDIT_RECT 14, 42, 280, 14
#define DLG102_BROWSE_TEXT "..."
#define DLG102_BROWSE_RECT 295, 41, 18, 14
#define DLG102_OK_TEXT "OK"
#define DLG102_OK_RECT 209, 69, 50, 14
#define DLG102_CANCEL_TEXT "Cancel"
#define DLG102_CANCEL_RECT 263, 69, 50, 14

#endif  // RES_DIALOG_102_H_
