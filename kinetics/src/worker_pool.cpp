/*
 * Hands out task indices through one atomic counter, so a slow task holds up only its own thread.
 * The pool's threads sleep between runs and are woken by a new generation number, while
 * run_side_by_side starts and joins its threads within the call.
 */
#include "worker_pool.h"

#include <exception>

namespace kinetics {

WorkerPool::WorkerPool(int workers) {
    for (int w = 1; w < workers; ++w) threads_.emplace_back([this, w] { loop(w); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::work(int worker) {
    for (int k = next_++; k < count_; k = next_++) (*task_)(worker, k);
}

void WorkerPool::loop(int worker) {
    std::uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            // Comparing generations means a wake-up sent before this thread waits is not lost, and
            // a run already served is not entered again.
            start_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        work(worker);
        std::lock_guard lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
    }
}

void WorkerPool::run(int count, const std::function<void(int, int)>& task) {
    if (threads_.empty() || count <= 1) {
        for (int k = 0; k < count; ++k) task(0, k);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        busy_ = static_cast<int>(threads_.size());
        ++generation_;
    }
    start_.notify_all();
    work(0);
    std::unique_lock lock(mutex_);
    // Waits for all threads, even those that got no index, because work() reads task_ and count_
    // without the lock and the next run() overwrites them.
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
}

void run_side_by_side(int count, int threads, const std::function<void(int task)>& task) {
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto worker = [&] {
        try {
            for (int k = next++; k < count; k = next++) task(k);
        } catch (...) {
            std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kinetics
