/*
 * Runs a piece of work on a second thread while the calling thread waits in short steps, looks for
 * signals and passes progress to Python. Two separate locks are used: the slot's own mutex for
 * progress, and a local one for the finished flag. The worker refers to locals of the call, so
 * every way out after it starts joins it first.
 */
#include "interruptible.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

namespace py = pybind11;

namespace sorvan_python {
namespace {

// How often the caller looks for Ctrl-C: well within the second a user waits.
constexpr std::chrono::milliseconds kPoll{100};

}  // namespace

void ProgressSlot::report(const std::string& stage, int done, int total) {
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = stage;
    done_ = done;
    total_ = total;
    fresh_ = true;
}

bool ProgressSlot::take(std::string& stage, int& done, int& total) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Progress that was overwritten before being taken is lost on purpose of the slot's single
    // place: the caller sees the latest state, not each step.
    if (!fresh_) return false;
    stage = stage_;
    done = done_;
    total = total_;
    fresh_ = false;
    return true;
}

void run_interruptible(const std::function<void(const std::atomic<bool>&, ProgressSlot&)>& work,
                       const py::object& progress_callback) {
    std::atomic<bool> cancel{false};
    ProgressSlot progress;
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    std::exception_ptr failure;

    std::thread worker;
    {
        py::gil_scoped_release release;
        worker = std::thread([&] {
            try {
                work(cancel, progress);
            } catch (...) {
                failure = std::current_exception();
            }
            // Set under the mutex the waiter uses, so the change cannot fall between its test and
            // its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            finished_changed.notify_all();
        });
    }
    const auto hand_on_progress = [&] {
        std::string stage;
        int done = 0, total = 0;
        if (!progress_callback.is_none() && progress.take(stage, done, total)) progress_callback(stage, done, total);
    };
    try {
        for (bool done = false; !done;) {
            {
                py::gil_scoped_release release;
                std::unique_lock<std::mutex> lock(mutex);
                finished_changed.wait_for(lock, kPoll, [&] { return finished; });
                done = finished;
            }
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            // Also runs on the last round, after done is set, so a final report is still
            // delivered.
            hand_on_progress();
        }
    } catch (...) {
        // The flag comes before the join, or the wait would last for the whole work. The GIL is
        // released meanwhile so other Python threads go on. An exception of the work itself is
        // dropped in favour of the one being raised.
        cancel = true;
        {
            py::gil_scoped_release release;
            worker.join();
        }
        throw;
    }
    worker.join();
    // Read after the join, so the worker's write to failure is complete and visible.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace sorvan_python
