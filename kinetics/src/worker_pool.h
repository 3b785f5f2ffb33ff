#pragma once
// A fixed set of threads that run the tasks of one call together and then wait for the next call.
// The likelihood pass is short (milliseconds) and runs hundreds of times per fit, so its threads
// are started once per fit instead of once per pass.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kinetics {

class WorkerPool {
public:
    // workers >= 1: the calling thread is worker 0, the others are started here.
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int workers() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls task(worker, k) once for every k in 0..count-1, spread over the workers as they come
    // free; returns when every call has returned. task must not throw.
    void run(int count, const std::function<void(int worker, int task)>& task);

private:
    void work(int worker);
    void loop(int worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    std::uint64_t generation_ = 0;  // one per run()
    int busy_ = 0;                  // threads still in the current run()
    bool stop_ = false;
    const std::function<void(int, int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
};

// Calls task(k) once for every k in 0..count-1 on `threads` threads (the caller's among them), each
// taking the next k as it comes free; for work that runs once per call, such as whole fits side
// by side. After the first exception no new k is handed out, and it is rethrown here.
void run_side_by_side(int count, int threads, const std::function<void(int task)>& task);

}  // namespace kinetics
