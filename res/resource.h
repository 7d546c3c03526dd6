// Ids of the string table in pexa_plugin_pdf_to_image.rc. The numbers are
// the ones the installer and the port have always looked up; keep them.
#ifndef RES_RESOURCE_H_
#define RES_RESOURCE_H_

#define IDS_CANNOT_LOAD_PORT 132
#define IDS_CANNOT_DETECT_PRINTERS 133
#define IDS_FAILED 134

#endif  // RES_RESOURCE_H_
