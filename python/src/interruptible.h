#pragma once
// A long call from Python: the work runs on a thread of its own with the GIL released, so other
// Python threads go on, while the calling thread wakes every 100 ms with the GIL to see whether
// Ctrl-C was pressed and to hand the latest progress to the user's callback. Ctrl-C, or an
// exception from the callback, sets the cancel flag; the work stops at its next check and the
// exception is raised in the caller (KeyboardInterrupt for Ctrl-C).
#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace sorvan_python {

// The latest progress of the work, written from any of its threads, read by the calling thread.
class ProgressSlot {
public:
    void report(const std::string& stage, int done, int total);
    // The progress not yet handed on; false when there is none.
    bool take(std::string& stage, int& done, int& total);

private:
    std::mutex mutex_;
    std::string stage_;
    int done_ = 0, total_ = 0;
    bool fresh_ = false;
};

// Runs work(cancel, progress) as above. progress_callback: None, or a callable(stage, done, total).
// An exception of the work is raised in the caller once the work's thread has ended.
void run_interruptible(const std::function<void(const std::atomic<bool>& cancel, ProgressSlot& progress)>& work,
                       const pybind11::object& progress_callback);

}  // namespace sorvan_python
