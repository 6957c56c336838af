#include "record/CaptureReads.h"

#include <utility>

namespace record {

namespace {

// The intact reads of a capture, and their data fields copied out of it,
// each read moved to its field's place in the copy.
CaptureReads::Found readsOf(size_t index, int track, std::span<const uint8_t> capture) {
    CaptureReads::Found found;
    formats::CaptureUse& use = found.use;
    use.block = index;
    use.track = track;
    const std::span<const uint8_t> stream = formats::captureStream(capture);
    use.reads = formats::findSectorReads(stream);
    found.fields.reserve(use.reads.size() * formats::kDataFieldBytes);
    for (formats::SectorRead& read : use.reads) {
        const auto field = formats::dataField(stream, read);
        read.begin = static_cast<uint32_t>(found.fields.size());
        found.fields.insert(found.fields.end(), field.begin(), field.end());
        read.end = static_cast<uint32_t>(found.fields.size());
    }
    return found;
}

}  // namespace

CaptureReads::CaptureReads() : worker_([this] { work(); }) {}

CaptureReads::~CaptureReads() { stop(); }

void CaptureReads::add(int track, std::span<const uint8_t> capture) {
    Job job{track, std::vector<uint8_t>(capture.begin(), capture.end())};
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

std::vector<CaptureReads::Found> CaptureReads::finish() {
    stop();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    // A vector's elements stay where they are when it is moved: the uses'
    // streams still view their fields.
    std::vector<Found> found = std::move(found_);
    for (Found& f : found) f.use.stream = f.fields;
    return found;
}

void CaptureReads::stop() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void CaptureReads::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
            // What was added before the close is still read.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (failure_) continue;
        try {
            found_.push_back(readsOf(found_.size(), job.track, job.capture));
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
}

}  // namespace record
