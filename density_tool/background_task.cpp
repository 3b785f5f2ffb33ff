#include "background_task.h"

BackgroundTask::BackgroundTask(QObject* parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask() {
    cancel();
    wait();
}

bool BackgroundTask::start(std::function<void(const TaskControl&)> work, std::function<void()> done) {
    if (running()) return false;
    control_ = std::make_shared<TaskControl>();
    control_->on_progress_ = [this](int value, int total) {
        QMetaObject::invokeMethod(this, [this, value, total] { emit progress(value, total); },
                                  Qt::QueuedConnection);
    };
    auto control = control_;
    thread_ = QThread::create([work = std::move(work), control] { work(*control); });
    connect(thread_, &QThread::finished, this, [this, done = std::move(done)] {
        thread_->wait();  // finished is emitted just before the thread ends
        thread_->deleteLater();
        thread_ = nullptr;
        control_.reset();
        done();
        emit finished();
    });
    thread_->start();
    return true;
}

void BackgroundTask::cancel() {
    if (control_) control_->cancel_ = true;
}

void BackgroundTask::wait() {
    if (!thread_) return;
    // The finished handler would run after this object is gone; the work itself only touches
    // what it captured, so it is enough to let it end.
    disconnect(thread_, nullptr, this, nullptr);
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}
