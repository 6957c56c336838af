// The sector reads of the captures trackraw stores, found on a thread beside
// the run: each capture's buffer is taken over once the capture is in the
// file (the program goes on with a buffer the worker has handed back), or
// its bytes copied, and the worker finds the intact reads in them and keeps
// their data fields, which is all the vote at the end needs of a capture.
// The run's own thread pays for the handover only: the worker is woken for
// a batch of captures at a time (waking a thread costs about as much as
// finding one capture's reads), and the buffers it hands back are reused,
// so that the run touches little new memory for them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "formats/CaptureTracks.h"

namespace record {

class CaptureReads {
public:
    // The worker starts here.
    CaptureReads();
    // Waits for the worker, whatever it still has to do.
    ~CaptureReads();
    CaptureReads(const CaptureReads&) = delete;
    CaptureReads& operator=(const CaptureReads&) = delete;

    // A stored capture of `track`: its bytes as the file keeps them (stream
    // and end byte), copied here.
    void add(int track, std::span<const uint8_t> capture);
    // The same for a capture that is the first `size` bytes of `buffer`,
    // which is taken over: `buffer` gets another of its size in its place,
    // one the worker has handed back where there is one, its bytes not
    // defined.
    void take(int track, std::vector<uint8_t>& buffer, size_t size);

    // What each capture added read, in the order added: `use.block` is its
    // place in that order, `use.stream` its data fields one after another,
    // which each read's begin and end point into.
    struct Found {
        formats::CaptureUse use;
        std::vector<uint8_t> fields;
    };
    // Waits for every capture added so far and hands over what they read;
    // afterwards nothing more can be added. What the worker threw is thrown
    // here.
    std::vector<Found> finish();

private:
    struct Job {
        int track = 0;
        // The capture is its first `size` bytes.
        std::vector<uint8_t> capture;
        size_t size = 0;
    };
    // Queues `job`, waking the worker for a whole batch.
    void queue(Job job);
    // A buffer the worker has handed back, or an empty one. Under mutex_.
    std::vector<uint8_t> spare();
    void work();
    void stop();

    std::mutex mutex_;
    std::condition_variable wake_;
    // Under mutex_.
    std::deque<Job> jobs_;
    std::vector<std::vector<uint8_t>> spare_;
    bool closed_ = false;
    // The worker's alone until it has been joined (the caller's where no
    // worker could be started).
    std::vector<Found> found_;
    std::exception_ptr failure_;
    std::thread worker_;
};

}  // namespace record
