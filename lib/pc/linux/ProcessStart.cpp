#include "lib/pc/linux/ProcessStart.h"

#include <csignal>

namespace pc::hw {

ProcessStart::WriteSignalsIgnored::WriteSignalsIgnored() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

ProcessStart::ProcessStart() = default;

}  // namespace pc::hw
