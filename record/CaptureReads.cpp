#include "record/CaptureReads.h"

#include <system_error>
#include <utility>

namespace record {

namespace {

// Captures waiting before the worker is woken for them.
constexpr size_t kBatch = 32;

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

CaptureReads::CaptureReads() {
    // Where no thread can be started, the reads are found as each capture
    // comes, as the run goes.
    try {
        worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
    }
}

CaptureReads::~CaptureReads() { stop(); }

void CaptureReads::add(int track, std::span<const uint8_t> capture) {
    if (!worker_.joinable()) {
        if (!closed_) found_.push_back(readsOf(found_.size(), track, capture));
        return;
    }
    Job job{track, {}};
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (closed_) return;
        if (!spare_.empty()) {
            job.capture = std::move(spare_.back());
            spare_.pop_back();
        }
        job.capture.assign(capture.begin(), capture.end());
        jobs_.push_back(std::move(job));
        wake = jobs_.size() == kBatch;
    }
    if (wake) wake_.notify_one();
}

std::vector<CaptureReads::Found> CaptureReads::finish() {
    stop();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    // A vector's elements stay where they are when it is moved: the uses'
    // streams still view their fields.
    std::vector<Found> found = std::exchange(found_, {});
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
    std::deque<Job> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            for (Job& done : batch) spare_.push_back(std::move(done.capture));
            batch.clear();
            wake_.wait(lock, [this] { return closed_ || jobs_.size() >= kBatch; });
            // What was added before the close is still read.
            if (jobs_.empty()) return;
            batch.swap(jobs_);
        }
        for (const Job& job : batch) {
            if (failure_) break;
            try {
                found_.push_back(readsOf(found_.size(), job.track, job.capture));
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
    }
}

}  // namespace record
