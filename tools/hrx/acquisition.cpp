// The acquisition loop.
#include "acquisition.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "interrupt.h"
#include "progress.h"
#include "simulator.h"

namespace hrx::tool {

namespace {

// One block: what its thread uses, kept alive by whichever of the two threads holds it last.
struct Job {
    // Copies, so that the block's thread does not refer to the parameters of runAcquisition, which
    // may return first.
    AcquisitionDevices devices;
    BlockRequest request;
    Buffer buffer;
    std::mutex mutex;
    std::condition_variable doneCv;
    // done and status are written under the mutex; the waiting thread reads done under it and
    // status only after joining.
    bool done = false;
    int32_t status = HRX_OK;

    // A sample takes two bytes, so 1000 samples need a buffer of 2000.
    Job(const AcquisitionDevices& d, const BlockRequest& r)
        : devices(d), request(r), buffer(2 * r.samples) {}

    void run() {
        HRXDEVICE* inputs = devices.inputs->record();
        // Clears the error of an earlier call, so that a later report does not show a stale one.
        inputs->lastError = 0;
        const int32_t result =
            HRXReadBlockAin(&devices.board->record(), inputs, request.channel, request.range,
                            request.flags, buffer.get(), request.samples, request.period);
        // Locked only after the blocking read returns; holding the mutex during the read would
        // stall the waiting loop.
        std::lock_guard<std::mutex> lock(mutex);
        status = result;
        done = true;
        doneCv.notify_all();
    }
};

}  // namespace

// Runs one block, or block after block if the plan is continuous. Each block is read on its own
// thread while this one hands new samples to take, updates the progress and watches for an
// interrupt. take is called on the calling thread, with a pointer into a vector that is reused for
// the next batch.
AcquisitionResult runAcquisition(const AcquisitionDevices& devices, const AcquisitionPlan& plan,
                                 const std::function<void(const int16_t*, std::size_t)>& take) {
    AcquisitionResult result;
    InterruptScope catchInterrupt;
    const uint64_t planned = plan.continuous ? plan.total : plan.request.samples;
    Progress progress(plan.progress, planned);
    const uint64_t startNs = nowNs();
    std::vector<int16_t> codes;
    do {
        BlockRequest request = plan.request;
        if (plan.continuous) {
            if (plan.total) {
                if (result.samples >= plan.total) break;
                // Shortens the last block: a total of 2500 with blocks of 1000 gives 1000, 1000
                // and 500.
                request.samples = static_cast<uint32_t>(
                    std::min<uint64_t>(request.samples, plan.total - result.samples));
            } else if (plan.durationNs) {
                const uint64_t passed = nowNs() - startNs;
                if (passed >= plan.durationNs) break;
                if (plan.sampleNs)
                    request.samples = static_cast<uint32_t>(std::clamp<uint64_t>(
                        (plan.durationNs - passed + plan.sampleNs - 1) / plan.sampleNs, 1,
                        request.samples));
            }
        }
        auto job = std::make_shared<Job>(devices, request);
        // The thread's own copy of the shared pointer keeps the job and its buffer alive after a
        // detach.
        std::thread thread([job] { job->run(); });
        uint32_t emitted = 0;
        // Hands on the samples that the buffer's count says are there.
        auto drain = [&] {
            const uint32_t count = std::min(job->buffer.count(), request.samples);
            if (count <= emitted) return;
            codes.resize(count - emitted);
            const uint8_t* data = job->buffer.get()->data;
            // Joins the low byte and the high byte into a signed code: 34 12 gives 0x1234 and FF
            // FF gives -1.
            for (uint32_t i = emitted; i < count; ++i)
                codes[i - emitted] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
            result.samples += count - emitted;
            emitted = count;
            take(codes.data(), codes.size());
        };
        try {
            for (bool done = false; !done;) {
                {
                    std::unique_lock<std::mutex> lock(job->mutex);
                    // Wakes at least every 50 ms, so samples, progress and interrupts are handled
                    // while the block is still running.
                    job->doneCv.wait_for(lock, std::chrono::milliseconds(50),
                                         [&] { return job->done; });
                    done = job->done;
                }
                drain();
                progress.update(result.samples);
                if (!done && interrupted()) {
                    // The block goes on without this thread; the process ends before it does.
                    thread.detach();
                    leaveRunning();
                    result.interrupted = true;
                    progress.finish(result.samples);
                    return result;
                }
            }
        } catch (...) {
            // take may throw; destroying a thread that is still joinable would end the program
            // through std::terminate.
            thread.detach();
            leaveRunning();
            throw;
        }
        thread.join();
        // Comes before the status check, so the samples of a failed block are still handed on and
        // counted.
        drain();
        if (job->status != HRX_OK) {
            // The call's OS error stays in the device record, for the caller's report.
            result.status = job->status;
            break;
        }
        // Catches an interrupt that arrives as a block completes. A finished single block is not
        // marked interrupted.
        if (plan.continuous && interrupted()) result.interrupted = true;
    } while (plan.continuous && !result.interrupted);
    progress.finish(result.samples);
    return result;
}

}  // namespace hrx::tool
