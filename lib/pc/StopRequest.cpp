#include "lib/pc/StopRequest.h"

#include <ostream>

namespace pc {

int stoppedCode(int code, const StopRequest* stop, std::string_view program, std::ostream& err) {
    if (stop == nullptr || !stop->requested()) return code;
    const int signal = stop->signal();
    err << program << ": stopped by " << stopSignalName(signal) << " (" << signal << ")";
    if (code == 0) {
        code = exitCodeForSignal(signal);
        err << ": the run ended in order, exit code " << code;
    }
    err << "\n";
    err.flush();
    return code;
}

}  // namespace pc
