#pragma once
// Measures how long the window's event loop goes without running: a 5 ms timer notes the longest
// gap between its ticks. Set SORVAN_BENCH_VERBOSE to print every gap above 15 ms as it happens.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

class EventLoopStalls {
public:
    EventLoopStalls() {
        ticker_.setInterval(5);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            if (std::getenv("SORVAN_BENCH_VERBOSE") && since_tick_.elapsed() > 15)
                std::printf("stall of %lld ms at %lld ms\n", static_cast<long long>(since_tick_.elapsed()),
                            static_cast<long long>(clock_.elapsed()));
            longest_ = std::max(longest_, since_tick_.elapsed());
            since_tick_.restart();
        });
    }
    // Starts (or starts again) the clock and the measurement, forgetting earlier stalls.
    void start() {
        longest_ = 0;
        clock_.start();
        since_tick_.start();
        ticker_.start();
    }
    void stop() { ticker_.stop(); }
    qint64 elapsed_ms() const { return clock_.elapsed(); }
    qint64 longest_ms() const { return longest_; }

private:
    QTimer ticker_;
    QElapsedTimer clock_;       // since start()
    QElapsedTimer since_tick_;  // since the timer last ran
    qint64 longest_ = 0;
};
