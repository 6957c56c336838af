#include "record/RunRecord.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <system_error>

#include "formats/SectorOrder.h"
#include "formats/SectorVote.h"
#include "lib/pc/Pc.h"
#include "record/Report.h"
#include "record/Sha256.h"

namespace record {

namespace {

constexpr int64_t kUsPerDay = pc::kMicrosecondsPerDay;

// Sectors a capture read whole, each counted once, of the track it was made
// on: what its pass brought to the vote.
int intactSectors(const std::vector<formats::SectorRead>& reads, int track) {
    // One flag a sector, so repeats count once: reads of sectors 3, 3 and 5 on this track give 2.
    // Reads that name another track or a sector number past the last are passed over, which also
    // keeps the index in range.
    std::array<bool, kSectors> seen{};
    for (const auto& r : reads)
        if (r.track == track && r.sector < kSectors) seen[r.sector] = true;
    return static_cast<int>(std::count(seen.begin(), seen.end(), true));
}

// NoRead leaves the switch for the return at the bottom, so a kind added later draws a compiler
// warning here.
Outcome voteOutcome(formats::SectorDecision::Kind kind) {
    switch (kind) {
        case formats::SectorDecision::Kind::Unanimous:
            return Outcome::Unanimous;
        case formats::SectorDecision::Kind::Majority:
            return Outcome::Majority;
        case formats::SectorDecision::Kind::NoMajority:
            return Outcome::NoMajority;
        case formats::SectorDecision::Kind::NoRead:
            break;
    }
    return Outcome::NoRead;
}

}  // namespace

std::string localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    // ISO 8601 wants the offset as +hh:mm, strftime gives +hhmm.
    const std::string z = zone;
    // "+0130" becomes "+01:30". A zone text of any other length, such as an empty one, is appended
    // as it is.
    return std::string(date) + (z.size() == 5 ? z.substr(0, 3) + ":" + z.substr(3) : z);
}

// kind_ is worked out from info_.program and not from the parameter, which has been moved from by
// then. This relies on info_ being declared before kind_ in the class, since members are
// initialised in that order.
RunRecord::RunRecord(RunInfo info) : info_(std::move(info)), kind_(programKind(info_.program)) {}

int64_t RunRecord::ticksAt(int64_t us) const {
    // Whole days are counted apart from the time within the day. A run that starts one second
    // before midnight is, 3 seconds later, on day 1 at 2 seconds: the count is a full day's ticks
    // plus those of 2 seconds, so a difference taken across midnight does not turn negative.
    const int64_t timeOfDay = info_.startOfDayUs + us;
    return timeOfDay / kUsPerDay * pc::kTicksPerDay + pc::ticksAtTimeOfDay(timeOfDay % kUsPerDay);
}

// There is a single start time, shared by pass() and attempt(), so each of them measures from the
// latest begin. The count in begins is what later tells a track that was started and cut short
// from one not reached.
void RunRecord::passBegins(uint8_t track) {
    passStart_ = now();
    if (track < kTracks) ++tracks_[track].begins;
}

void RunRecord::trackSectors(uint8_t track, int sectors) {
    if (track < kTracks && sectors > 0 && sectors <= kSectors) sectorCount_[track] = sectors;
}

int RunRecord::sectorTotal() const {
    int total = 0;
    for (int n : sectorCount_) total += n;
    return total;
}

void RunRecord::pass(const Pass& pass) {
    if (pass.track >= kTracks) return;
    PassEntry entry;
    entry.pass = pass;
    entry.pass.capture = {};
    entry.ticks = ticksAt(now()) - ticksAt(passStart_);
    // A pass that keeps the table reads with the one asked for last, which
    // before the first request is whatever the bridge had.
    if (pass.tableSwitched) table_ = pass.table;
    entry.pass.table = table_;
    if (pass.captured) {
        entry.captureBytes = pass.capture.size();
        entry.end = formats::blockEnd(pass.capture);
        if (pass.stored) {
            // Its reads are found beside the run; its intact count is
            // given when they are taken at the end.
            if (!reading_) reading_ = std::make_unique<CaptureReads>();
            reading_->add(pass.track, pass.capture);
            storedPasses_.push_back(tracks_[pass.track].passes.size());
            ++captures_[pass.track];
        } else if (!pass.linkReset) {
            // A capture that went through but was not kept: the file's table
            // is full, and the run ends here.
            tableFull_ = true;
        }
    }
    tracks_[pass.track].passes.push_back(std::move(entry));
}

// For the reading programs other than imgverify this is the mark that a track was finished.
// Without it readerOutcomes calls the whole track interrupted, whatever its passes read.
void RunRecord::trackStored(uint8_t track) {
    if (track < kTracks) tracks_[track].stored = true;
}

void RunRecord::passesCut(uint8_t track) {
    if (track < kTracks) tracks_[track].cutShort = true;
}

// Has the role for imgverify that trackStored has for the other readers: a track without verdicts
// counts as not finished.
void RunRecord::compared(uint8_t track, const std::array<Verdict, kSectors>& verdicts) {
    if (track < kTracks) tracks_[track].verdicts = verdicts;
}

void RunRecord::attempt(const Attempt& attempt) {
    if (attempt.track >= kTracks) return;
    tracks_[attempt.track].attempts.push_back({attempt, ticksAt(now()) - ticksAt(passStart_)});
}

void RunRecord::trackSkipped(uint8_t track) {
    if (track < kTracks) tracks_[track].skipped = true;
}

void RunRecord::trackUnwritable(uint8_t track) {
    if (track < kTracks) tracks_[track].unwritable = true;
}

void RunRecord::trackNotInImage(uint8_t track) {
    if (track < kTracks) tracks_[track].notInImage = true;
}

void RunRecord::captures(std::shared_ptr<const formats::CaptureFile> image,
                         std::shared_ptr<const std::vector<formats::CaptureUse>> uses,
                         const formats::DiskDecision& decision) {
    // A text still being made from what follows is waited for first.
    if (tracksAhead_.valid()) tracksAhead_.wait();
    fileDecision_ = decision;
    // The outcomes follow from the vote alone: known now.
    voteOutcomes(decision, false);
    if (!reportWanted_) {
        noteFileCaptures(image->blocks, *uses);
        return;
    }
    // The captures are noted and the tracks' part of the report made beside
    // the rest of the run, which nothing the run does afterwards changes:
    // the reads of thousands of captures lie in memory that the run's own
    // thread has long left, a cache miss each. The thread holds the image
    // and the uses for as long as it looks at them.
    std::promise<void> noted;
    fileCapturesNoted_ = noted.get_future().share();
    try {
        tracksAhead_ = std::async(std::launch::async,
                                  [this, image, uses, noted = std::move(noted)]() mutable {
                                      try {
                                          noteFileCaptures(image->blocks, *uses);
                                      } catch (...) {
                                          noted.set_exception(std::current_exception());
                                          throw;
                                      }
                                      noted.set_value();
                                      return tracksJson(*this);
                                  })
                           .share();
    } catch (const std::system_error&) {
        // No thread could be started: noted here, the tracks made with the
        // rest of the report.
        fileCapturesNoted_ = {};
        noteFileCaptures(image->blocks, *uses);
    }
}

void RunRecord::noteFileCaptures(std::span<const formats::CaptureBlock> blocks,
                                 std::span<const formats::CaptureUse> uses) {
    // Each capture's reads lie apart in memory that the caches no longer
    // hold: asked for a few captures ahead, they arrive side by side instead
    // of one after another. (The end byte is taken from the use: the block's
    // own, one in each of thousands of pages, would cost a page-table walk
    // each.)
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < uses.size(); ++i) {
        if (i + kAhead < uses.size()) __builtin_prefetch(uses[i + kAhead].reads.data());
        const formats::CaptureUse& use = uses[i];
        const formats::CaptureBlock& block = blocks[use.block];
        if (use.track < 0 || use.track >= kTracks) {
            ++capturesBetweenTracks_;
            continue;
        }
        FileCapture c;
        c.descriptor = block.number;
        c.headPosition = block.desc.Track;
        c.table = formats::attrSeqTable(block.desc.Attr);
        c.offset = formats::attrHeadOffset(block.desc.Attr);
        c.bytes = block.bytes.size();
        c.end = use.end;
        c.intact = intactSectors(use.reads, use.track);
        if (use.revolution) c.revolution = use.revolution->revolution.length;
        fileCaptures_[use.track].push_back(c);
        ++captures_[use.track];
    }
}

void RunRecord::readerOutcomes(int track) {
    const TrackLog& log = tracks_[track];
    auto& out = sectors_[track];
    const bool done = kind_ == ProgramKind::ImgVerify ? log.verdicts.has_value() : log.stored;
    if (log.begins == 0 && log.passes.empty()) return;  // not reached
    if (!done || log.passes.empty()) {
        for (auto& s : out) s.outcome = Outcome::Interrupted;
        return;
    }
    const Pass& last = log.passes.back().pass;
    for (int s = 0; s < sectorCount_[track]; ++s) {
        SectorResult& r = out[s];
        r.lastCode = last.codes[s];
        // The pass from which on the sector counted as read to the end (an
        // imgreadx count can be wiped by a read that differs, and rise again).
        if (last.read[s]) {
            size_t first = log.passes.size() - 1;
            while (first > 0 && log.passes[first - 1].pass.read[s]) --first;
            r.pass = static_cast<int>(first) + 1;
            r.offset = log.passes[first].pass.offset;
        }
        if (last.counted) {
            r.count = last.counts[s];
            r.differing = last.differing[s];
        }
        const bool read = last.read[s];
        if (kind_ == ProgramKind::ImgVerify) {
            static constexpr Outcome kByVerdict[] = {Outcome::Same, Outcome::Differs,
                                                     Outcome::Unreadable, Outcome::NotComparable,
                                                     Outcome::Interrupted};
            r.outcome = kByVerdict[static_cast<size_t>((*log.verdicts)[s])];
        } else if (read) {
            r.outcome = r.differing > 0 ? Outcome::TwoContents
                        : r.offset != 0 ? Outcome::ReadWithNudge
                        : r.pass == 1   ? Outcome::ReadAtOnce
                                        : Outcome::ReadAfterRetries;
        } else if (log.cutShort) {
            // A stop ended the track's passes before the sector was read: it
            // was never given up, as unread would say, and a later run may
            // well read it. Stored as 0xBD all the same.
            r.outcome = Outcome::Interrupted;
        } else {
            r.outcome = r.differing > 0 ? Outcome::TwoContentsUnread
                        : r.count >= 1  ? Outcome::ReadOnce
                                        : Outcome::Unread;
        }
    }
}

void RunRecord::writerOutcomes(int track) {
    const TrackLog& log = tracks_[track];
    Outcome outcome = Outcome::NotReached;
    int pass = 0;
    const auto confirmed = std::find_if(log.attempts.begin(), log.attempts.end(),
                                        [](const AttemptEntry& a) { return a.attempt.confirmed; });
    if (log.skipped) {
        outcome = Outcome::Skipped;
    } else if (log.unwritable) {
        outcome = Outcome::Unwritable;
    } else if (log.notInImage) {
        outcome = Outcome::NotInImage;
    } else if (confirmed != log.attempts.end()) {
        pass = confirmed->attempt.attempt;
        outcome = pass == 1 ? Outcome::Written : Outcome::WrittenAfterRetries;
    } else if (log.begins > static_cast<int>(log.attempts.size())) {
        // An attempt began and never finished: the run ended inside it.
        outcome = Outcome::Interrupted;
    } else if (!log.attempts.empty()) {
        outcome = Outcome::NotWritten;
    }
    for (int s = 0; s < sectorCount_[track]; ++s) {
        sectors_[track][s].outcome = outcome;
        sectors_[track][s].pass = pass;
    }
}

void RunRecord::voteOutcomes(const formats::DiskDecision& decision, bool onlyBegun) {
    for (int t = 0; t < kTracks; ++t) {
        sectorCount_[t] = decision[t].sectorCount();
        if (onlyBegun && tracks_[t].begins == 0) continue;
        for (int s = 0; s < sectorCount_[t]; ++s) {
            const formats::SectorDecision& d = decision[t].sectors[s];
            SectorResult& r = sectors_[t][s];
            r.outcome = voteOutcome(d.kind);
            r.reads = d.reads;
            r.contents = d.contents;
            r.top = d.top;
        }
    }
}

void RunRecord::fingerprint() {
    fingerprints_.clear();
    for (const ImageFile& f : images_) {
        Fingerprint print;
        pc::FileStatus status;
        std::unique_ptr<pc::File> file =
            f.opened && host_ ? host_->open(f.name, pc::OpenMode::Read, status) : nullptr;
        uint64_t size = 0;
        const std::optional<PassedDigest> passed = f.digest.valid() ? f.digest.get() : std::nullopt;
        if (file && file->size(size, status) && passed && passed->bytes == size) {
            print.bytes = size;
            print.sha256 = hexDigest(passed->sha256);
        } else if (file && file->size(size, status)) {
            // Read to the size the file has, in pieces: a capture image can
            // be tens of megabytes.
            Sha256 hash;
            std::vector<uint8_t> chunk(std::min<uint64_t>(size, 1 << 20));
            uint64_t done = 0;
            while (done < size) {
                const size_t want =
                    static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
                if (file->read(chunk.data(), want, status) != want) break;
                hash.update(std::span(chunk).first(want));
                done += want;
            }
            // A read that failed gives no fingerprint rather than a wrong one.
            if (done == size) {
                print.bytes = size;
                print.sha256 = hexDigest(hash.finish());
            }
        }
        if (file) file->close();
        fingerprints_.push_back(std::move(print));
    }
}

bool RunRecord::digestsInTheMaking() const {
    // A digest deferred to its first use is worked out by fingerprint()
    // itself, as it goes: not one to make anything else meanwhile.
    return std::any_of(images_.begin(), images_.end(), [](const ImageFile& f) {
        return f.digest.valid() &&
               f.digest.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    });
}

void RunRecord::viewFiles(const formats::DiskDecision* vote) {
    std::vector<std::string> written, read;
    for (const ImageFile& f : images_)
        if (f.opened) (f.use == FileUse::Read ? read : written).push_back(f.name);
    const std::string image = viewedImage(written, read);
    if (vote)
        fileView_ = fileViewOfVote(image, *vote, charset_);
    else if (host_)
        fileView_ = fileViewOfImage(image, *host_, charset_);
}

void RunRecord::finish(int exitCode, const WatchedFiles* files, pc::FileSystem& host) {
    diskSeconds_ = static_cast<double>(now()) / 1e6;
    if (files) {
        facts_.anyFileOpened = !files->opened().empty();
        facts_.fileFailure = files->lastFailure();
        for (const OpenedFile& f : files->opened())
            images_.push_back({f.name, f.use, f.opened, f.digest});
    }
    host_ = &host;
    takeCaptureReads();
    switch (kind_) {
        case ProgramKind::ImgRead:
        case ProgramKind::ImgReadX:
        case ProgramKind::ImgVerify:
        case ProgramKind::Other:
            for (int t = 0; t < kTracks; ++t) readerOutcomes(t);
            viewFiles(nullptr);
            break;
        case ProgramKind::ImgWrite:
            for (int t = 0; t < kTracks; ++t) writerOutcomes(t);
            viewFiles(nullptr);
            break;
        case ProgramKind::TrackRaw: {
            const formats::DiskDecision decision = formats::decideSectors(captureReads_);
            voteOutcomes(decision, true);
            if (!images_.empty()) viewFiles(&decision);
            break;
        }
        case ProgramKind::RawConv:
            // The outcomes were decided with the captures.
            if (fileDecision_) viewFiles(&*fileDecision_);
            break;
        case ProgramKind::ImgCat:
            viewFiles(nullptr);
            if (fileView_)
                for (int t = 0; t < kTracks; ++t) {
                    sectorCount_[t] = fileView_->view.sectorsPerTrack();
                    for (int s = 0; s < sectorCount_[t]; ++s)
                        sectors_[t][s].outcome =
                            fileView_->view.state(t, s) == fs::SectorState::Known
                                ? Outcome::Known
                                : Outcome::Unknown;
                }
            break;
    }
    counts_.fill(0);
    for (int t = 0; t < kTracks; ++t)
        for (int s = 0; s < sectorCount_[t]; ++s)
            ++counts_[static_cast<size_t>(sectors_[t][s].outcome)];

    facts_.escape = escape_;
    facts_.signal = signal_;
    facts_.tableFull = tableFull_;
    ending_ = judgeEnding(kind_, exitCode, facts_);
}

void RunRecord::takeCaptureReads() {
    if (!reading_) return;
    std::vector<CaptureReads::Found> found = reading_->finish();
    reading_.reset();
    for (size_t i = 0; i < found.size(); ++i) {
        const int track = found[i].use.track;
        tracks_[track].passes[storedPasses_[i]].intact = intactSectors(found[i].use.reads, track);
        // A moved vector keeps its bytes where they are: the use still
        // views its fields.
        captureFields_.push_back(std::move(found[i].fields));
        captureReads_.push_back(std::move(found[i].use));
    }
}

void RunRecord::recordFilesFailed() {
    // A run that already failed keeps its own ending and exit code, as that tells more than the
    // record files would.
    if (ending_.exitCode != 0) return;
    facts_.recordFilesFailed = true;
    ending_ = judgeEnding(kind_, kExitRecordFiles, facts_);
}

}  // namespace record
