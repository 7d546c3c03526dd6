// The conversion task: every PDF file of a print job into one multi-page
// TIFF file with CCITT Group 4 compression at 300 dpi.
#ifndef CONVERT_CONVERT_JOB_H_
#define CONVERT_CONVERT_JOB_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "app/plugin_request.h"
#include "convert/gs_library.h"
#include "platform/calling_convention.h"

// Converts request.files (relative to request.folder) for request.printer.
// Shows nothing and reports nothing; never touches the input files.
//
// Each TIFF is written under a name of our own in the output folder and
// takes its final name only once the interpreter reports success, so no
// partial result ever stands under a final name. An entry whose output
// would replace an input of the job, or an output this job already wrote,
// is not converted: the first entry of a name keeps it.
void ConvertJob(const PluginRequest& request);

// True when `start`, the first kPdfHeaderWindow bytes of a file, holds the
// PDF header "%PDF-" in a way that makes the interpreter read the file as a
// PDF: after any leading white space and control bytes, the file does not
// start as PostScript ("%!" or "%%"), and no "%!PS" stands before the
// header. Anything else the interpreter would run as a PostScript program.
inline constexpr size_t kPdfHeaderWindow = 1024;
bool CarriesPdfHeader(std::string_view start);

// The name of an entry's output file, without ".tif".
std::string GetOutputBaseName(const std::string& entry);

// The interpreter's callback: message 1 reads a line of standard input,
// message 2 swallows standard output, every other message answers 0.
int PEXA_STDCALL GsCallback(int message, char* text, unsigned long count);

#endif  // CONVERT_CONVERT_JOB_H_
