// The acquisition loop.
#include "acquisition.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/interrupt.h"
#include "common/simulator_options.h"
#include "contract/little_endian.h"
#include "progress.h"

namespace hrx::tool {

namespace {

// Samples handed on at a time: a few milliseconds of rows.
constexpr uint32_t kSlice = 8192;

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

AcquisitionResult runAcquisition(const AcquisitionDevices& devices, const AcquisitionPlan& plan,
                                 const std::function<void(const int16_t*, std::size_t)>& take) {
    AcquisitionResult result;
    InterruptScope catchInterrupt;
    const uint64_t planned = plan.continuous ? plan.total : plan.request.samples;
    Progress progress(plan.progress, planned);
    const uint64_t startNs = nowNs();
    std::vector<int16_t> codes(kSlice);
    for (;;) {
        // A signal before a block starts stops it from starting.
        if (interrupted()) {
            result.interrupted = true;
            break;
        }
        BlockRequest request = plan.request;
        if (plan.continuous) {
            if (plan.total) {
                if (result.samples >= plan.total) break;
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
        std::thread thread([job] { job->run(); });
        bool done = false;
        uint32_t emitted = 0;
        // Hands on the samples that the buffer's count says are there, a slice at a time, so
        // that a signal stops the rows between two slices however many are waiting (a block
        // in virtual time is there at once). False when a signal stopped it.
        auto drain = [&] {
            const uint32_t count = std::min(job->buffer.count(), request.samples);
            while (emitted < count) {
                if (interrupted()) return false;
                const uint32_t n = std::min(count - emitted, kSlice);
                const uint8_t* data = job->buffer.get()->data + 2 * std::size_t{emitted};
                for (uint32_t i = 0; i < n; ++i)
                    codes[i] = static_cast<int16_t>(contract::readLe16(data + 2 * i));
                take(codes.data(), n);
                emitted += n;
                result.samples += n;
                progress.update(result.samples);
            }
            return !interrupted();
        };
        // A block that is not done goes on without this thread; the process ends before it
        // does.
        auto leave = [&] {
            if (done) return;
            thread.detach();
            leaveRunning();
        };
        try {
            while (!done) {
                {
                    std::unique_lock<std::mutex> lock(job->mutex);
                    // A signal does not end the wait (it goes on after the handler): a short
                    // one keeps the stop quick, with the rows as they come.
                    job->doneCv.wait_for(lock, std::chrono::milliseconds(20),
                                         [&] { return job->done; });
                    done = job->done;
                }
                if (done) thread.join();
                if (!drain()) {
                    leave();
                    result.interrupted = true;
                    progress.finish(result.samples);
                    return result;
                }
                progress.update(result.samples);
            }
        } catch (...) {
            leave();
            // A write that fails once a signal came failed for it: the reader of a pipe
            // stopped on the same Ctrl-C. What was handed on before is what was kept.
            if (!interrupted()) throw;
            result.interrupted = true;
            progress.finish(result.samples);
            return result;
        }
        if (job->status != HRX_OK) {
            // The call's OS error stays in the device record, for the caller's report.
            result.status = job->status;
            break;
        }
        if (!plan.continuous) break;
    }
    progress.finish(result.samples);
    return result;
}

}  // namespace hrx::tool
