// The run record: everything the report and the map say about one run. It
// takes the program's events as they come (the passes with their codes and
// lengths, the tracks stored, the attempts at a track, the captures), and at
// the end of the run, whatever ended it, works out each sector's outcome in
// the program's terms, how the run ended, and the fingerprints of its
// images.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/CaptureImage.h"
#include "formats/CaptureTracks.h"
#include "formats/SectorVote.h"
#include "lib/pc/Files.h"
#include "record/CaptureReads.h"
#include "record/Ending.h"
#include "record/FileView.h"
#include "record/Outcomes.h"
#include "record/Recorder.h"
#include "record/WatchedFiles.h"

namespace record {

struct RunInfo {
    std::string program;
    std::string version;
    std::vector<std::string> commandLine;
    std::string bridge;   // "sim", "io", "ppdev", or "none" for rawconv
    std::string simDisk;  // with the simulator: "sample", "blank" or the file
    // The host's local date and time at the start, ISO 8601.
    std::string started;
    // Disk time runs on the simulator's virtual clock, or on the host's.
    bool virtualClock = false;
    // The time of day at the start, microseconds: the simulator's clock
    // (--sim-clock) or the host's.
    int64_t startOfDayUs = 0;
};

// The host's local time now, ISO 8601 with its offset from UTC.
std::string localTimeNow();

struct PassEntry {
    Pass pass;  // its capture span is not kept
    int64_t ticks = 0;
    // trackraw: the capture's end byte and the sectors it read intact.
    size_t captureBytes = 0;
    formats::BlockEnd end = formats::BlockEnd::Normal;
    int intact = 0;
};

struct AttemptEntry {
    Attempt attempt;
    int64_t ticks = 0;
};

struct TrackLog {
    int begins = 0;  // passes or attempts begun
    std::vector<PassEntry> passes;
    std::vector<AttemptEntry> attempts;
    bool stored = false;
    bool cutShort = false;  // a stop ended its passes (passesCut)
    bool skipped = false;
    bool unwritable = false;
    bool notInImage = false;
    std::optional<std::array<Verdict, kSectors>> verdicts;
};

// rawconv: one capture of the file.
struct FileCapture {
    size_t descriptor = 0;
    uint8_t headPosition = 0;
    int table = 0;
    int8_t offset = 0;
    size_t bytes = 0;
    formats::BlockEnd end = formats::BlockEnd::Normal;
    int intact = 0;
    std::optional<uint32_t> revolution;  // its length in bytes, when it goes once round
};

struct SectorResult {
    Outcome outcome = Outcome::NotReached;
    int pass = 0;  // the pass (or attempt) of the track that read (wrote) it; 0 none
    int8_t offset = 0;
    std::optional<SectorCode> lastCode;  // the code of the track's last pass
    int count = 0;                       // imgreadx: matching intact reads at the end
    int differing = 0;                   // imgreadx
    // trackraw, rawconv: the vote.
    int reads = 0;
    int contents = 0;
    int top = 0;
};

struct ImageFile {
    std::string name;
    FileUse use = FileUse::Read;
    bool opened = false;
    // What its bytes gave as the program worked, when they passed whole.
    FutureDigest digest;
};

// An image as it is at the end of the run; nothing when it cannot be read.
struct Fingerprint {
    std::optional<uint64_t> bytes;
    std::optional<std::string> sha256;
};

class RunRecord : public Recorder {
public:
    // Microseconds since the start of the run on the clock disk time runs on.
    using Clock = std::function<int64_t()>;

    explicit RunRecord(RunInfo info);

    // Until a clock is given, every length is 0.
    void useClock(Clock clock) { clock_ = std::move(clock); }

    void passBegins(uint8_t track) override;
    void trackSectors(uint8_t track, int sectors) override;
    void pass(const Pass& pass) override;
    void trackStored(uint8_t track) override;
    void passesCut(uint8_t track) override;
    void compared(uint8_t track, const std::array<Verdict, kSectors>& verdicts) override;
    void attempt(const Attempt& attempt) override;
    void trackSkipped(uint8_t track) override;
    void trackUnwritable(uint8_t track) override;
    void trackNotInImage(uint8_t track) override;
    void escape() override { escape_ = true; }
    // Before finish: the signal (0 none) that asked the run to stop.
    void stoppedBy(int signal) { signal_ = signal; }
    // With a report wanted, the captures are noted and the report's tracks
    // written beside the run, from the image and uses held meanwhile.
    void captures(std::shared_ptr<const formats::CaptureFile> image,
                  std::shared_ptr<const std::vector<formats::CaptureUse>> uses,
                  const formats::DiskDecision& decision) override;
    void dosNames(fs::Charset charset) override { charset_ = charset; }
    // Before the run: a report will be written. rawconv's tracks, hundreds
    // of kilobytes of the report, are then written into a text beside the
    // rest of the run as soon as its captures are known; nothing the run
    // does afterwards changes them.
    void reportWanted() { reportWanted_ = true; }

    // The end of the run: the outcomes, how it ended, the images. `files`
    // are the files the program used, or null when it never got to them;
    // `host` the files as they are now, which fingerprint() reads.
    void finish(int exitCode, const WatchedFiles* files, pc::FileSystem& host);
    // After finish: the size and SHA-256 of each image, from the digest its
    // bytes gave as they passed when the file still has that size, or else
    // read now. It reads only the images and writes only fingerprints(), so
    // that the map can be drawn meanwhile.
    void fingerprint();
    // After finish: whether an image's digest is still being worked out on
    // a thread of its own, which fingerprint() would wait for.
    bool digestsInTheMaking() const;
    // After finish: the map could not be written, which turns a good run's
    // exit code 0 into kExitRecordFiles.
    void recordFilesFailed();

    const RunInfo& info() const { return info_; }
    ProgramKind kind() const { return kind_; }
    const std::array<TrackLog, kTracks>& tracks() const { return tracks_; }
    const std::array<std::array<SectorResult, kSectors>, kTracks>& sectors() const {
        return sectors_;
    }
    // rawconv's captures; they may still be noted beside the run, which
    // these wait for.
    const std::array<std::vector<FileCapture>, kTracks>& fileCaptures() const {
        awaitFileCaptures();
        return fileCaptures_;
    }
    int capturesBetweenTracks() const {
        awaitFileCaptures();
        return capturesBetweenTracks_;
    }
    // The sectors of a track (16, or 13): its first sectorsOf() results are
    // its sectors, the rest stand for nothing. After finish for trackraw and
    // rawconv, whose captures' vote decides it.
    int sectorsOf(int track) const { return sectorCount_[track]; }
    // All the sectors of the diskette, in every track's count.
    int sectorTotal() const;
    // Captures per track: those trackraw stored in this run, or those of
    // rawconv's file.
    int captures(int track) const {
        awaitFileCaptures();
        return captures_[track];
    }
    const Ending& ending() const { return ending_; }
    const std::vector<ImageFile>& images() const { return images_; }
    // By images(); empty until fingerprint().
    const std::vector<Fingerprint>& fingerprints() const { return fingerprints_; }
    double diskSeconds() const { return diskSeconds_; }
    // Sectors by outcome, over the whole diskette.
    int count(Outcome outcome) const { return counts_[static_cast<size_t>(outcome)]; }
    // After finish: the catalog on the image the run wrote or read (for
    // trackraw and rawconv, on what the vote of the captures decided);
    // nothing when there is no image to read.
    const std::optional<FileView>& fileView() const { return fileView_; }
    // The report's "tracks" array as JSON text, when it was made beside the
    // run (rawconv with reportWanted()); null otherwise. Waits for it.
    const std::string* tracksAhead() const {
        return tracksAhead_.valid() ? &tracksAhead_.get() : nullptr;
    }

private:
    static constexpr std::array<int, kTracks> sixteenEach() {
        std::array<int, kTracks> a{};
        a.fill(kSectors);
        return a;
    }
    int64_t now() const { return clock_ ? clock_() : 0; }
    // The BIOS tick counter's count at `us` after the start, as a number
    // that keeps growing past midnight.
    int64_t ticksAt(int64_t us) const;
    void readerOutcomes(int track);
    void writerOutcomes(int track);
    void voteOutcomes(const formats::DiskDecision& decision, bool onlyBegun);
    void viewFiles(const formats::DiskDecision* vote);
    // trackraw: waits for the stored captures' reads.
    void takeCaptureReads();
    // rawconv: each capture of `uses` noted by its track.
    void noteFileCaptures(std::span<const formats::CaptureBlock> blocks,
                          std::span<const formats::CaptureUse> uses);
    void awaitFileCaptures() const {
        if (fileCapturesNoted_.valid()) fileCapturesNoted_.wait();
    }

    RunInfo info_;
    ProgramKind kind_;
    Clock clock_;
    int64_t passStart_ = 0;
    std::array<TrackLog, kTracks> tracks_{};
    std::array<std::array<SectorResult, kSectors>, kTracks> sectors_{};
    // The table the program last asked for, once it has asked for one.
    int table_ = kTableNotSet;
    bool escape_ = false;
    int signal_ = 0;
    bool tableFull_ = false;
    // trackraw: the stored captures' reads, found beside the run from the
    // first one on, and the place of each one's pass among its track's
    // passes, whose intact count they give.
    std::unique_ptr<CaptureReads> reading_;
    std::vector<size_t> storedPasses_;
    // What each stored capture read, for the vote at the end.
    std::vector<formats::CaptureUse> captureReads_;
    // The data fields of each capture's reads, which its use views (a
    // vector's bytes stay where they are when the vector is moved).
    std::vector<std::vector<uint8_t>> captureFields_;
    // rawconv
    std::optional<formats::DiskDecision> fileDecision_;
    std::array<std::vector<FileCapture>, kTracks> fileCaptures_{};
    int capturesBetweenTracks_ = 0;
    std::array<int, kTracks> captures_{};
    std::array<int, kTracks> sectorCount_ = sixteenEach();

    EndFacts facts_;
    Ending ending_;
    std::vector<ImageFile> images_;
    pc::FileSystem* host_ = nullptr;
    std::vector<Fingerprint> fingerprints_;
    double diskSeconds_ = 0;
    std::array<int, kOutcomes> counts_{};
    fs::Charset charset_ = fs::Charset::Agat;
    std::optional<FileView> fileView_;
    bool reportWanted_ = false;
    // rawconv with a report wanted: set beside the run once fileCaptures_,
    // captures_ and capturesBetweenTracks_ are noted, which only that
    // thread writes until then.
    std::shared_future<void> fileCapturesNoted_;
    // Last, so that it is waited for before anything it reads is gone.
    std::shared_future<std::string> tracksAhead_;
};

}  // namespace record
