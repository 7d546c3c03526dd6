// The conversion task: every PDF file of a print job into one multi-page
// TIFF file with CCITT Group 4 compression at 300 dpi.
#ifndef CONVERT_CONVERT_JOB_H_
#define CONVERT_CONVERT_JOB_H_

#include <string>

#include "app/plugin_request.h"
#include "convert/gs_library.h"
#include "platform/calling_convention.h"

// Converts request.files (relative to request.folder) for request.printer.
// Shows nothing and reports nothing; never touches the input files.
void ConvertJob(const PluginRequest& request);

// The name of an entry's output file, without ".tif".
std::string GetOutputBaseName(const std::string& entry);

// The interpreter's callback: message 1 reads a line of standard input,
// message 2 swallows standard output, every other message answers 0.
int PEXA_STDCALL GsCallback(int message, char* text, unsigned long count);

#endif  // CONVERT_CONVERT_JOB_H_
