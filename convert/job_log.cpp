// SPDX-License-Identifier: AGPL-3.0-or-later
#include "convert/job_log.h"

#include "platform/core/user_log.h"

namespace convert {

// Builds each job's fixed line start once, ending inside an open quote that Write closes after the
// entry's name.
JobLog::JobLog(const request::PluginRequest& request)
    : prefix_("convert printer=\"" + request.printer + "\" job=\"" + request.jobId +
              "\" entry=\"") {}

void JobLog::Write(const std::string& entry, const std::string& what) const {
  // An empty entry still yields entry="": before the text.
  platform::AppendUserLogLine(platform::UtcTimestamp() + " " + prefix_ + entry + "\": " + what);
}

}  // namespace convert
