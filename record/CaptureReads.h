// The sector reads of the captures trackraw stores, found on a thread beside
// the run: each capture's bytes are copied as its pass is recorded (the
// program's buffer takes the next capture), and the worker finds the intact
// reads in them and keeps their data fields, which is all the vote at the
// end needs of a capture. The run's own thread pays for the copy only: the
// worker is woken for a batch of captures at a time (waking a thread costs
// about as much as finding one capture's reads), and the copies go into
// buffers the worker has handed back, so that the run touches no new
// memory for them.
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
        std::vector<uint8_t> capture;
    };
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
