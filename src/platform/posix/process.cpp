#include <csignal>

#include "platform/process.hpp"

namespace morvane {

// The run then reports such a write like any other failed one (or, for a
// message, goes on without it). Ignoring installs no handler.
void prepare_process() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace morvane
