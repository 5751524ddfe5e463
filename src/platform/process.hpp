// What the host sets up for the run before anything else.
#pragma once

namespace morvane {

// Makes every failure of a write one that the write reports: on POSIX hosts
// a write to a closed pipe or past the file size limit would otherwise end
// the process by a signal. Other hosts end no process for a failed write.
void prepare_process();

}  // namespace morvane
