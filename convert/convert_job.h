// SPDX-License-Identifier: AGPL-3.0-or-later
// The conversion task: every PDF file of a print job into one multi-page
// TIFF file with CCITT Group 4 compression at 300 dpi.
#ifndef CONVERT_CONVERT_JOB_H_
#define CONVERT_CONVERT_JOB_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/gs_library.h"
#include "platform/core/calling_convention.h"
#include "request/plugin_request.h"

namespace convert {

// What became of one entry of a job.
enum class EntryOutcome {
  kConverted,              // its TIFF stands under the final name
  kNotPdf,                 // not a file the interpreter reads as a PDF
  kCannotOpen,             // no regular file that could be opened for reading
  kNameTaken,              // its output would replace an input, an earlier output, or another file
  kPathTooLong,            // the input's or the output's path is over the limit
  kStoppedByBound,         // it ran past the time or size allowed for one file
  kInterpreterFailed,      // the interpreter reported an error
  kNoScratchFolder,        // no temporary folder could be made for it: the interpreter never ran
  kNameOutsideCodePage,    // its name has a character this system's code page cannot hold
  kInterpreterCrashed,     // the interpreter crashed on it; the job went on after it
  kInterpreterExited,      // the interpreter tried to end the program on it
  kJobEnded,               // not reached: the job ended at an earlier file it could not stop
  kIncompleteOutput,       // the interpreter said yes, but the TIFF is not whole (a full disk)
  kNoPages,                // the document has no pages, as the interpreter said: no TIFF
  kPageWithoutPixels,      // a page too small to hold one pixel at 300 dpi: no whole TIFF
  kCannotWrite,            // the output could not be written or named
  kNoJobFolder,            // the request named no job folder: the job did nothing
  kStoreHeld,              // another process held the registry store: the job did nothing
  kStoreUnreadable,        // the registry store is damaged or not ours to read: the job did nothing
  kOtherFolderNotRooted,   // the chosen output folder is relative: the job did nothing
  kFolderOutsideCodePage,  // the job folder has a character the code page cannot hold: nothing done
  kNoInterpreter,          // no interpreter could be located or loaded
  kFoldersLost,            // after a restart the job's folders were not the ones it began with
  kSettingOutsideCodePage,  // the printer's name or its output folder has such a character: nothing
};

struct EntryResult {
  std::string entry;  // as the request gave it
  EntryOutcome outcome = EntryOutcome::kNoInterpreter;
  std::string outputPath;  // where its TIFF is, or would have been
  uint32_t pages = 0;      // kConverted
  bool repaired = false;   // kConverted: the interpreter repaired or ignored errors in it
  int code = 0;            // kInterpreterFailed: the interpreter's code
  std::string why;         // kStoreUnreadable: the store's own words; the folder of
                           // kOtherFolderNotRooted and kFolderOutsideCodePage; what of
                           // the printer's kSettingOutsideCodePage names; kNoInterpreter:
                           // why none was found or loaded; what kCannotOpen met, what the
                           // output of kNameTaken is, and kStoppedByBound's bound
  double seconds = 0;      // time spent on the entry
};

// What lets a job go on after a file that could only be cut off: the
// process's own arguments, program path first, to run it again with.
struct JobSupervision {
  std::vector<std::string> arguments;
};

// Converts request.files (relative to request.folder) for request.printer,
// and returns what became of each entry, in order. Shows nothing; never
// touches the input files.
//
// Without a job folder the job converts nothing: its names would be read
// from the root and its TIFFs written to the working folder. Everything the
// job needs from the registry is read once, at its start: a store that
// another process holds past the wait, or one that cannot be read at all,
// converts nothing. Each
// TIFF is written as a file of our own in the output folder and takes its
// final name only once the interpreter reports success and the file is a
// whole TIFF, so no partial result ever stands under a final name. An entry
// whose output would replace an input of the job, or an output this job
// already wrote, is not converted: the first entry of a name keeps it.
//
// With `supervision`, a file that crashes the interpreter or runs past its
// bounds costs only itself: the program runs again in this process (the
// same process id) with supervision->arguments and goes on after it, and
// the returned results start at that file. Where the system cannot do
// that (Windows), a crash, or a file that no poll could stop within a
// grace, ends the job: it and every entry after it are logged first. Without supervision
// (a caller that cannot be run again), a file past its bounds is stopped
// at the interpreter's next message.
std::vector<EntryResult> ConvertJob(const request::PluginRequest& request,
                                    const JobSupervision* supervision = nullptr);

// The outcome in plain words, e.g. "converted to C:\x.tif (3 pages, 0.41 s)"
// or "skipped: not a PDF".
std::string DescribeOutcome(const EntryResult& result);

// True when `start`, the first kPdfLookAhead bytes of a file (or all of a
// shorter one), holds the PDF header "%PDF-" in a way that makes the
// interpreter read the file as a PDF: after any leading white space and
// control bytes, the file does not start as PostScript ("%!" or "%%"), the
// header stands in the kPdfHeaderWindow bytes that follow them, and no
// "%!PS" stands before it. Anything else the interpreter would run as a
// PostScript program.
//
// The interpreter skips every byte up to the blank (0x00 to 0x20), however
// many, and then decides by peeking at 1,023 bytes (Ghostscript's "run", in
// pdf_main.ps: "1024 string" would overrun its standard input's buffer).
// The window here starts at the same byte. Where the blanks run so far that
// the window reaches past `start`, it sees less than the interpreter's,
// never more: a header the interpreter cannot see is never taken for one.
inline constexpr size_t kPdfHeaderWindow = 1023;
inline constexpr size_t kPdfLookAhead = 64 * 1024;
bool CarriesPdfHeader(std::string_view start);

// The name of an entry's output file, without ".tif".
std::string GetOutputBaseName(const std::string& entry);

// The interpreter's callback: message 1 reads a line of standard input,
// message 2 swallows standard output, every other message (the poll, 6)
// answers 0. A run applies the file's bounds before its messages reach it
// (GsLibrary::Run).
int PEXA_STDCALL GsCallback(int message, char* text, unsigned long count);

}  // namespace convert

#endif  // CONVERT_CONVERT_JOB_H_
