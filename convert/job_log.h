// SPDX-License-Identifier: AGPL-3.0-or-later
// The lines that one conversion job writes to the user's log: which printer
// and job, which entry, and what became of it. Names only: no document
// content, no environment.
#ifndef CONVERT_JOB_LOG_H_
#define CONVERT_JOB_LOG_H_

#include <string>

#include "request/plugin_request.h"

namespace convert {

class JobLog {
 public:
  explicit JobLog(const request::PluginRequest& request);

  // One line for `entry`; an empty entry stands for the whole job.
  void Write(const std::string& entry, const std::string& what) const;

  // What each entry's line starts with, up to the entry's name, as given:
  // for a line that must be written when nothing may be built.
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;  // up to the entry's name
};

}  // namespace convert

#endif  // CONVERT_JOB_LOG_H_
