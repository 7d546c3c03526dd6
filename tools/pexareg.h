// SPDX-License-Identifier: AGPL-3.0-or-later
// pexareg: the add, query and delete commands of Windows' reg.exe, for the
// registry store that stands in for the Windows registry on POSIX systems.
#ifndef TOOLS_PEXAREG_H_
#define TOOLS_PEXAREG_H_

#include <iosfwd>
#include <string>
#include <vector>

// Runs one command; `args` does not hold the program name. Returns 0 on
// success, and also when the user answers No to a question. Anything wrong
// with the command line, or a key or value that is not there, gives one line
// starting "ERROR:" on `err`, exit status 1, and no change to the registry.
// Questions go to `out` and are answered from `in`; end of input means No.
int RunPexaReg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::istream& in);

// The same, answering questions from standard input.
int RunPexaReg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

#endif  // TOOLS_PEXAREG_H_
