#include "analysis_window/batch_runner.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <stdexcept>

using analysis_window::BatchRunner;
using analysis_window::TraceOutcome;

namespace {

// The smallest successful result: it echoes the file and the number of states it was given, which
// lets a test see what reached the fit function.
engine::FitResult fitted(const std::string& file, const engine::FitSettings& settings) {
    engine::FitResult r;
    r.file = file;
    r.status = engine::FitStatus::Fitted;
    r.num_states = settings.num_states;
    return r;
}

}  // namespace

class BatchRunnerTest : public QObject {
    Q_OBJECT
private slots:
    void results_come_back_in_picked_order_even_when_later_fits_finish_first() {
        // Both semaphores start with no permits, so the slow fit blocks in acquire until the test
        // releases it, and the test blocks until the fast fit has run.
        QSemaphore slow_may_finish, fast_finished;
        BatchRunner runner(
            [&](const std::string& file, const engine::FitSettings& s) {
                if (file == "slow") slow_may_finish.acquire();
                else fast_finished.release();
                return fitted(file, s);
            },
            2);
        std::vector<std::string> order;
        runner.set_result_handler([&](int, const TraceOutcome& r) { order.push_back(r.fit.file); });
        QSignalSpy finished(&runner, &BatchRunner::finished);

        runner.start({"slow", "fast"}, {});
        fast_finished.acquire();
        // fast_finished is released inside the fit, before its result reaches the runner. The
        // retrying compare keeps processing events until the count of fits in flight falls from 2
        // to 1.
        QTRY_COMPARE(runner.fits_in_flight(), 1);  // the fast result has arrived...
        QCOMPARE(runner.handed_back(), 0);         // ...and waits for the slow one
        slow_may_finish.release();
        QVERIFY(finished.wait(10000));
        QCOMPARE(order, (std::vector<std::string>{"slow", "fast"}));
    }

    void files_writing_the_same_results_never_run_together() {
        // /d/a.dat is picked twice: its second fit may only start after the first has finished,
        // so the second pick's result files are the ones left, as in a sequential run.
        QSemaphore first_may_finish;
        std::atomic<int> started{0}, a_runs{0};
        std::atomic<bool> first_running{false}, overlapped{false};
        BatchRunner runner(
            [&](const std::string& file, const engine::FitSettings& s) {
                ++started;
                if (file == "/d/a.dat") {
                    // exchange returns the previous value, so true here means another fit of the
                    // same file has not yet reached the line that resets the flag.
                    if (first_running.exchange(true)) overlapped = true;
                    // Only the first run of a.dat takes the permit. The second must pass straight
                    // through, because the test releases just one.
                    if (a_runs++ == 0) first_may_finish.acquire();
                    first_running = false;
                }
                return fitted(file, s);
            },
            2);
        QSignalSpy finished(&runner, &BatchRunner::finished);
        runner.start({"/d/a.dat", "/d/b.dat", "/d/a.dat", "/d/c.dat"}, {});
        QTRY_COMPARE(runner.fits_in_flight(), 1);  // b is done, the first a still runs
        // The count of 2 also shows that c.dat has not overtaken the waiting second a.dat,
        // although one of the two slots is free.
        QCOMPARE(started.load(), 2);               // and the second a has not started
        first_may_finish.release();
        QVERIFY(finished.wait(10000));
        QCOMPARE(started.load(), 4);
        QVERIFY(!overlapped);
    }

    void every_file_uses_the_settings_given_at_start() {
        engine::FitSettings settings;
        settings.num_states = 4;
        BatchRunner runner(fitted, 2);
        std::vector<int> states;
        runner.set_result_handler([&](int, const TraceOutcome& r) { states.push_back(r.fit.num_states); });
        QSignalSpy finished(&runner, &BatchRunner::finished);
        runner.start({"a", "b", "c", "d", "e"}, settings);
        settings.num_states = 9;  // the caller's copy changes; the batch does not
        QVERIFY(finished.wait(10000));
        // Five files give five fours. A nine among them would mean that a fit had read the
        // caller's settings after start.
        QCOMPARE(states, std::vector<int>(5, 4));
    }

    void cancel_finishes_only_the_fits_in_flight() {
        std::atomic<int> started{0};
        QSemaphore release;
        BatchRunner runner(
            [&](const std::string& file, const engine::FitSettings& s) {
                ++started;
                release.acquire();
                return fitted(file, s);
            },
            2);
        int delivered = 0;
        runner.set_result_handler([&](int, const TraceOutcome&) { ++delivered; });
        QSignalSpy finished(&runner, &BatchRunner::finished);
        runner.start({"1", "2", "3", "4", "5", "6"}, {});
        // Both running fits are still blocked in acquire at this point, as no permit has been
        // released, so the cancel arrives before either can end.
        runner.cancel();
        // Six permits, one for each file: if the cancel failed to hold back the other four, they
        // would run through and show up in the counts below instead of blocking the test.
        release.release(6);
        QVERIFY(finished.wait(10000));
        QCOMPARE(started.load(), 2);
        QCOMPARE(delivered, 2);
        QVERIFY(runner.cancelled());
        QVERIFY(!runner.running());
    }

    void an_exception_becomes_a_failed_result_naming_the_file() {
        BatchRunner runner([](const std::string& file, const engine::FitSettings& s) -> engine::FitResult {
            if (file == "bad") throw std::runtime_error("boom");
            return fitted(file, s);
        });
        std::vector<engine::FitResult> results;
        runner.set_result_handler([&](int, const TraceOutcome& r) { results.push_back(r.fit); });
        QSignalSpy finished(&runner, &BatchRunner::finished);
        runner.start({"good", "bad", "good2"}, {});
        QVERIFY(finished.wait(10000));
        // The failure in the middle keeps its place in the order and does not stop the batch:
        // good2 is still fitted and delivered.
        QCOMPARE(results.size(), std::size_t(3));
        QVERIFY(results[0].ok() && results[2].ok());
        QVERIFY(!results[1].ok());
        QCOMPARE(results[1].messages.size(), std::size_t(1));
        // A position of 0 means the message starts with the file name; the text of the exception
        // may stand anywhere after it.
        QVERIFY(results[1].messages[0].find("bad") == 0);
        QVERIFY(results[1].messages[0].find("boom") != std::string::npos);
    }

    void destroying_a_running_batch_waits_for_its_fits() {
        std::atomic<int> finished_fits{0};
        QSemaphore started;
        {
            BatchRunner runner(
                [&](const std::string& file, const engine::FitSettings& s) {
                    started.release();
                    QThread::msleep(50);  // a fit that is still busy when the runner goes
                    ++finished_fits;
                    return fitted(file, s);
                },
                2);
            // The inner scope ends right after two fits have begun, so the runner's destructor
            // meets them in mid-sleep. The final count of 2 also shows that files 3 and 4 were
            // never fitted.
            runner.start({"1", "2", "3", "4"}, {});
            // Without this wait the destructor could run before the workers had entered their
            // fits, and the test would no longer cover busy ones.
            started.acquire(2);
        }
        QCOMPARE(finished_fits.load(), 2);  // both running fits ended before the destructor returned
    }

    void long_batches_keep_few_results_waiting() {
        // 200 files, the first one slow: no more than a few later fits may start meanwhile.
        QSemaphore first_may_finish;
        std::atomic<int> started{0};
        BatchRunner runner(
            [&](const std::string& file, const engine::FitSettings& s) {
                ++started;
                if (file == "0") first_may_finish.acquire();
                return fitted(file, s);
            },
            2);
        QSignalSpy finished(&runner, &BatchRunner::finished);
        QStringList files;
        for (int i = 0; i < 200; ++i) files << QString::number(i);
        runner.start(files, {});
        QTRY_COMPARE(runner.fits_in_flight(), 1);  // only file 0 still running
        // File 0 blocks the hand-over of everything behind it, so later results have to wait in
        // memory. At most three further files may have started, although 196 or more remain and a
        // slot is free.
        QVERIFY(started.load() <= 4);
        first_may_finish.release();
        QVERIFY(finished.wait(10000));
        QCOMPARE(runner.handed_back(), 200);
    }
};

// The runner needs an event loop but no widgets, so the application object without a GUI is enough
// and the tests run without a display.
QTEST_GUILESS_MAIN(BatchRunnerTest)
#include "batch_runner_test.moc"
