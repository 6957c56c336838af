// rawconv: from trackraw's capture images to images other programs open.
//
//   rawconv FILE              a report on the file and its captures
//   rawconv FILE OUT.dsk      a sector image (also .do; .po in ProDOS order)
//   rawconv FILE OUT.woz      a track image (also .nib)
//
// The program needs no bridge: it reads one file and writes at most one,
// never the file it reads.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "lib/pc/StopRequest.h"
#include "record/Recorder.h"

namespace rawconv {

// Exit codes beyond the file-error convention and kExitNotCaptureImage.
inline constexpr int kExitNoFileName = 100;
inline constexpr int kExitBadArguments = 24;   // too many, or no image type rawconv writes
inline constexpr int kExitOutputIsInput = 25;  // the output names the input file
inline constexpr int kExitSkipped = 141;       // done, but descriptors were skipped

class RawConv {
public:
    RawConv(pc::Console& console, pc::FileSystem& files, std::ostream& diagnostics)
        : console_(console), files_(files), diagnostics_(diagnostics) {}

    // The whole run for the program's arguments; ends by returning (exit
    // code 0) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

    // Where the captures and what they read are reported; by default nowhere.
    void recordTo(record::Recorder& recorder) { record_ = &recorder; }
    // A request to stop (a signal) that the run looks at between its steps:
    // once it is made, the run ends there, OUT left as it was.
    void stopOn(const pc::StopRequest* stop) { stop_ = stop; }

private:
    [[noreturn]] void refuse(int code);
    bool stopped() const { return stop_ != nullptr && stop_->requested(); }

    pc::Console& console_;
    pc::FileSystem& files_;
    std::ostream& diagnostics_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;
    const pc::StopRequest* stop_ = nullptr;
};

}  // namespace rawconv
