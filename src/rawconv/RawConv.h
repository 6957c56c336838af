// rawconv: from trackraw's capture images to images other programs open.
//
//   rawconv FILE              a report on the file and its captures
//   rawconv FILE OUT.dsk      a sector image (also .do; .po in ProDOS order;
//                             .d13 of a 13-sector diskette)
//   rawconv FILE OUT.woz      a track image (also .nib)
//
// The program needs no bridge: it reads one file and writes at most one,
// never the file it reads.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "formats/Encoding.h"
#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "lib/pc/StopRequest.h"
#include "record/Recorder.h"

namespace rawconv {

// Exit codes beyond the file-error convention and kExitNotCaptureImage.
inline constexpr int kExitNoFileName = 100;
// Too many, no image type rawconv writes, or a sector image of the other
// sector count than the captures' diskette (a .dsk of a 13-sector one).
inline constexpr int kExitBadArguments = 24;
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
    // A sector image of `code`'s kind was asked for, and the captures are of
    // the other: said, and nothing written.
    [[noreturn]] void refuseKind(const std::string& output, formats::Encoding code);
    bool stopped() const { return stop_ != nullptr && stop_->requested(); }

    pc::Console& console_;
    pc::FileSystem& files_;
    std::ostream& diagnostics_;
    record::Recorder noRecord_;
    record::Recorder* record_ = &noRecord_;
    const pc::StopRequest* stop_ = nullptr;
};

}  // namespace rawconv
