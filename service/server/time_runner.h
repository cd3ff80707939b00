// The service's one thread for requests that run the boards' time (an advance, a wait in the
// automatic virtual time, a change of clock or of board set): they are carried out one at a
// time, in the order they came, so that however many wait, none holds a thread of its own.
// Each job comes with a stop flag that the work passes on to the boards: once it is set, time
// that the job runs stops at the next event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace hrx::service {

class TimeRunner {
public:
    using Stop = std::shared_ptr<std::atomic<bool>>;
    using Work = std::function<void(const std::atomic<bool>& stop)>;

    TimeRunner() : thread_([this] { loop(); }) {}
    TimeRunner(const TimeRunner&) = delete;
    TimeRunner& operator=(const TimeRunner&) = delete;
    ~TimeRunner() { end(); }

    // Drops the jobs that have not started and returns once the running one has.
    void end() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            jobs_.clear();
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void submit(Stop stop, Work work) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back({std::move(stop), std::move(work)});
        }
        wake_.notify_one();
    }

private:
    struct Job {
        Stop stop;
        Work work;
    };
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
            if (ending_) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job.work(*job.stop);
            job = Job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool ending_ = false;
    std::thread thread_;  // last: started once the rest is ready
};

}  // namespace hrx::service
