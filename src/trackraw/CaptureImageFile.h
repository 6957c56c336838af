// The capture image file as trackraw keeps it open for a run: locked for the
// run, created anew with its signature and an empty table, or checked and
// continued; each capture appended as a block and its descriptor written in
// place right after it, so that the file is whole after every stored pass,
// whatever ends the run; the table written back at the end. Every failure
// ends the program by the file-error convention.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/CaptureImage.h"
#include "lib/pc/Console.h"
#include "lib/pc/Files.h"
#include "src/trackraw/ProcTrack.h"

namespace trackraw {

// The file is there but is not a capture image.
constexpr int kExitNotCaptureImage = 142;

class CaptureImageFile {
public:
    CaptureImageFile(pc::FileSystem& files, pc::Console& console)
        : files_(files), console_(console) {}

    // Opens `fn` for reading and writing, or creates it when it does not
    // exist, and locks it for the run. Afterwards Header holds its table and
    // the next block goes after the end of the file and of every block the
    // table lists. Ends the program with 142 when the signature is not ours
    // (the file is left as it was), 100 when the file is too short for
    // signature and table, 103 when it exists but cannot be opened, 32 when
    // another run holds it, 101 when it is too large for another block.
    void open(const std::string& fn);
    // Appends the first `sz` bytes of `BufRaw` as a block and describes it in
    // the first free descriptor. With every descriptor in use it writes
    // nothing, prints the message and sets ForceHalt.
    void addTrack(uint8_t tr, uint8_t SeqTable, int8_t nOffs, const tBufRaw& BufRaw, uint16_t sz);
    // Writes the table back and closes the file.
    void close();

    const formats::tHeader& header() const { return Header; }
    // Set by addTrack when the table is full; the run then ends in order.
    bool ForceHalt = false;

private:
    // Makes the new file; false when another run made it first.
    bool create();
    void lock();
    void continueExisting();
    // The next block's offset must fit the descriptors' 32-bit Offs.
    void checkRoomForOffsets();
    void writeAt(uint64_t offset, const uint8_t* data, size_t size);
    void read(uint8_t* data, size_t size);
    [[noreturn]] void fail(const pc::FileStatus& status);

    pc::FileSystem& files_;
    pc::Console& console_;
    std::string fn_;
    std::unique_ptr<pc::File> fl_;
    formats::tHeader Header;
    // Where the next block goes.
    uint64_t end_ = 0;
};

}  // namespace trackraw
