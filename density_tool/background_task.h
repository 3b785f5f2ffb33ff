#pragma once
// Runs one piece of long work (loading reports, rebuilding the map) on a worker thread while the
// window stays responsive. The work polls a cancel flag and reports progress; the completion
// callback runs on the GUI thread, where results may reach widgets and the tool's state.
//
// One task at a time: the window disables its commands while a task runs.

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class TaskControl {
public:
    bool cancelled() const { return cancel_.load(); }
    // Thread-safe; forwarded to the GUI thread as BackgroundTask::progress.
    void report(int done, int total) const { on_progress_(done, total); }

private:
    friend class BackgroundTask;
    std::atomic<bool> cancel_{false};
    std::function<void(int, int)> on_progress_;
};

class BackgroundTask : public QObject {
    Q_OBJECT
public:
    explicit BackgroundTask(QObject* parent = nullptr);
    ~BackgroundTask() override;  // cancels and waits, so no work outlives the window

    bool running() const { return thread_ != nullptr; }
    // work runs on a worker thread; done runs afterwards on this object's thread (also after a
    // cancel: the work decides what a cancelled result means). Refused while a task runs.
    bool start(std::function<void(const TaskControl&)> work, std::function<void()> done);
    void cancel();

signals:
    void progress(int done, int total);
    void finished();

private:
    void wait();
    QThread* thread_ = nullptr;
    std::shared_ptr<TaskControl> control_;
};
