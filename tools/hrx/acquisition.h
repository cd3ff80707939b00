// Block acquisition as the tool runs it: HRXReadBlockAin on a thread of its own while this
// thread reads the samples out of the buffer as its count grows, hands them on, draws the
// progress line and watches for Ctrl-C, SIGTERM and SIGHUP. A continuous acquisition is one
// block after another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "library.h"
#include "samples.h"

namespace hrx::tool {

// What an acquisition runs on: the board with counter 2 acquired and its analog input group.
// Shared, because after a signal the block under way keeps them until the process ends.
struct AcquisitionDevices {
    std::shared_ptr<Board> board;
    std::shared_ptr<AcquiredCounter> counter;
    std::shared_ptr<Device> inputs;
};

struct AcquisitionPlan {
    BlockRequest request;  // request.samples: the samples of the block, or of each block
    // Blocks one after another, until `total` samples (0: no limit), until `durationNs` of the
    // tool's clock has passed (0: no limit), or until a signal.
    bool continuous = false;
    uint64_t total = 0;
    uint64_t durationNs = 0;
    // With a duration: how long a sample takes, so that no block runs far past its end.
    uint64_t sampleNs = 0;
    bool progress = false;
};

struct AcquisitionResult {
    uint64_t samples = 0;      // handed on
    int32_t status = HRX_OK;   // of the block that failed, else HRX_OK
    bool interrupted = false;  // a signal stopped it (interruption() says which)
};

// Runs the plan; `take` gets the samples in order as they arrive, a few thousand at a time (and
// may throw, a write error say, which ends the acquisition: a block under way is then left to
// finish on its own). A signal stops it between two calls of `take`, within a few
// milliseconds, and so does a failure of `take` once a signal came (a pipe whose reader was
// stopped by the same Ctrl-C).
AcquisitionResult runAcquisition(const AcquisitionDevices& devices, const AcquisitionPlan& plan,
                                 const std::function<void(const int16_t*, std::size_t)>& take);

}  // namespace hrx::tool
