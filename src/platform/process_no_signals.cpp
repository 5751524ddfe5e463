// Windows and DOS end no process for a failed write: nothing to set up.
#include "platform/process.hpp"

namespace morvane {

void prepare_process() {}

}  // namespace morvane
