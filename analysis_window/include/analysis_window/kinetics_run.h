#pragma once
// Runs one global kinetic analysis (kinetics::analyse) on a worker thread for a window: progress
// is polled on the owning thread a few times a second (the analysis may report thousands of steps
// from several threads), Cancel reaches the analysis through its hooks, and the outcome, with the
// figure already drawn, is handed back on the owning thread. Destroying the run cancels it and
// waits for the worker.

#include "kinetics/analysis.h"

#include <QFutureWatcher>
#include <QImage>
#include <QSize>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace analysis_window {

using AnalyseFunction = std::function<kinetics::Analysis(
    const std::vector<kinetics::Trace>&, const kinetics::AnalysisOptions&, const kinetics::AnalysisHooks&)>;
// The intervals of a finished analysis from `resamples` resamples of the traces it fitted.
using BootstrapFunction = std::function<kinetics::BootstrapResult(
    const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis&, int resamples, const kinetics::AnalysisHooks&)>;

// kinetics::bootstrap_intervals over the traces the analysis fitted, with its options.
kinetics::BootstrapResult bootstrap_of(const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis& analysis,
                                       int resamples, const kinetics::AnalysisHooks& hooks);

struct KineticsOutcome {
    std::optional<kinetics::Analysis> analysis;  // set when the analysis finished
    QImage figure;                               // the report figure, scaled to fit the requested size;
    QString figure_error;                        // null when it could not be drawn, and this says why
    QString error;                               // why there is no analysis (not set for Cancel)
    bool cancelled = false;                      // stopped before the model was fitted
    bool intervals_cancelled = false;            // the model is fitted; Cancel stopped its bootstrap
};

class KineticsRun : public QObject {
    Q_OBJECT
public:
    // analyse: kinetics::analyse unless a test injects another.
    // figure_size: the box the figure is scaled into (decoding and scaling happen off the window's
    // thread too).
    // bootstrap: bootstrap_of unless a test injects another. The model is fitted first and its
    // intervals after, so Cancel during the bootstrap keeps the fitted model.
    explicit KineticsRun(AnalyseFunction analyse = {}, QSize figure_size = {620, 330}, QObject* parent = nullptr,
                         BootstrapFunction bootstrap = {});
    ~KineticsRun() override;

    // Ignored while running. figure_scale: device pixels per logical pixel of the screen the
    // figure is shown on, so it is drawn at the screen's resolution.
    void start(std::shared_ptr<const std::vector<kinetics::Trace>> traces, const kinetics::AnalysisOptions& options,
               double figure_scale = 1.0);
    void cancel();
    bool running() const { return running_; }
    const KineticsOutcome& outcome() const { return outcome_; }

signals:
    void progress(const QString& stage, int done, int total);
    void finished();

private:
    struct Shared;  // what the worker and this object both touch
    void poll();
    void done();

    AnalyseFunction analyse_;
    BootstrapFunction bootstrap_;
    QSize figure_size_;
    QThreadPool pool_;
    QTimer poll_timer_;
    QFutureWatcher<KineticsOutcome> watcher_;
    std::shared_ptr<Shared> shared_;
    KineticsOutcome outcome_;
    bool running_ = false;
};

}  // namespace analysis_window
