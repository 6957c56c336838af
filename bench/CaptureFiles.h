// Capture images for the benchmarks: captures taken from the simulated bridge
// the way trackraw takes them (three a track, one in two with the head
// nudged), and a full file of captures (every one of the 5250 descriptors in
// use) written to the host's temporary folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/SectorImage.h"
#include "lib/epp/Commands.h"
#include "lib/epp/Epp.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/TerminalSink.h"
#include "lib/rwts/Guard.h"
#include "lib/rwts/SeqTable.h"
#include "sim/Bridge.h"
#include "sim/SampleDisk.h"
#include "sim/SimPc.h"

namespace bench {

struct Capture {
    uint8_t position;
    uint8_t attr;
    std::vector<uint8_t> bytes;
};

inline std::vector<Capture> simulatedCaptures() {
    std::string error;
    const auto plan = sim::parseFaultPlan("weak 3 5 0.5\nweak 20 9 0.5\n", error);
    const auto image = sim::sampleImage();
    formats::Diskette disk =
        formats::dosImageToDiskette(std::span<const uint8_t, formats::kSectorImageBytes>(image));
    sim::Trace trace;
    pc::CaptureSink sink;
    pc::Console console(sink);
    pc::MemoryFileSystem files;
    sim::Bridge bridge(disk, *plan, 1, trace);
    sim::SimPc pc(bridge, console, files, *plan, 12 * 3600 * int64_t{1'000'000});
    epp::Link link(pc);
    rwts::Guard guard(link);
    rwts::SeqTable seq(guard);

    std::vector<Capture> captures;
    guard.i_Cmd(epp::cmd_fdStart, 1);
    for (int t = 0; t < 35; ++t) {
        for (int k = 0; k < 3; ++k) {
            const uint8_t table = k == 1 ? 0 : 3;
            guard.i_Cmd(epp::cmd_MoveHeadTo, static_cast<uint8_t>(2 * t));
            if (k == 1) guard.i_Cmd(epp::cmd_MoveHeadInc, 3);
            seq.SetSeqTable(table, false);
            guard.i_Cmd(epp::cmd_GetRawTrack, 1);
            Capture c{static_cast<uint8_t>(2 * t), formats::blockAttr(table, k == 1 ? 1 : 0), {}};
            for (uint8_t v = 0x80; v >= 0x80;) {
                if (!guard.i_RecvByte(v, 40)) break;
                if (c.bytes.size() < formats::kCaptureMaxBlockBytes) c.bytes.push_back(v);
            }
            captures.push_back(std::move(c));
        }
    }
    return captures;
}

// A full file of `captures` (repeated until the table is full) in `folder`,
// written before a benchmark's timed loop and removed after it with what the
// runs wrote.
class FullFile {
public:
    explicit FullFile(const std::vector<Capture>& captures,
                      const std::filesystem::path& folder = std::filesystem::temp_directory_path())
        : path_((folder /
                 ("lork_rawconv_bench_" + std::to_string(::getpid())))
                    .string()) {
        std::vector<uint8_t> file(formats::kCaptureBlocksOffset, 0);
        const auto signature = formats::captureSignature();
        std::copy(signature.begin(), signature.end(), file.begin());
        formats::tHeader table;
        for (size_t n = 1; n <= formats::kCaptureDescriptors; ++n) {
            const Capture& c = captures[(n - 1) % captures.size()];
            table.desc(n) = {c.position, c.attr, static_cast<uint16_t>(c.bytes.size()),
                             static_cast<int32_t>(file.size())};
            file.insert(file.end(), c.bytes.begin(), c.bytes.end());
        }
        const auto bytes = table.encode();
        std::copy(bytes.begin(), bytes.end(), file.begin() + formats::kCaptureTableOffset);
        std::ofstream(path_ + ".raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        size_ = file.size();
    }
    FullFile(const FullFile&) = delete;
    FullFile& operator=(const FullFile&) = delete;
    ~FullFile() {
        for (const char* ext : {".raw", ".dsk", ".woz"}) std::filesystem::remove(path_ + ext);
    }
    std::string path(const char* ext) const { return path_ + ext; }
    size_t size() const { return size_; }

private:
    std::string path_;
    size_t size_ = 0;
};

}  // namespace bench
