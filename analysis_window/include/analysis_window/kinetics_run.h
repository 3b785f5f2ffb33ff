#pragma once
// Runs one global kinetic analysis (kinetics::analyse) on a worker thread for a window: progress
// is polled on the owning thread a few times a second (the analysis may report thousands of steps
// from several threads), Cancel reaches the analysis through its hooks, and the outcome, with the
// figure already drawn, is handed back on the owning thread. The model is fitted first and handed
// back at once (model_fitted); its 95 % intervals, by the method the command would take for the
// same options, follow (finished). Destroying the run cancels it and waits for the worker.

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

// The sandwich intervals of a finished analysis of the traces it fitted.
using SandwichFunction = std::function<kinetics::SandwichResult(
    const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis&, const kinetics::AnalysisHooks&)>;

// kinetics::bootstrap_intervals over the traces the analysis fitted, with the options of the
// model it chose (its level map and forbidden pairs), as analyse() computes them.
kinetics::BootstrapResult bootstrap_of(const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis& analysis,
                                       int resamples, const kinetics::AnalysisHooks& hooks);
// kinetics::sandwich_intervals of the analysis's fit over the traces it fitted, as analyse() does.
kinetics::SandwichResult sandwich_of(const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis& analysis,
                                     const kinetics::AnalysisHooks& hooks);

struct KineticsOutcome {
    std::optional<kinetics::Analysis> analysis;  // set when the analysis finished
    QImage figure;                               // the report figure, scaled to fit the requested size;
    QString figure_error;                        // null when it could not be drawn, and this says why
    QString error;                               // why there is no analysis (not set for Cancel)
    bool cancelled = false;                      // stopped before the model was fitted
    bool intervals_cancelled = false;            // the model is fitted; Cancel stopped its intervals
    // The model is fitted and its intervals are still being computed by this method (the
    // outcome handed over by model_fitted); None once finished.
    kinetics::IntervalMethod intervals_pending = kinetics::IntervalMethod::None;
    QString intervals_error;                     // the intervals failed (the model stays), and why
};

class KineticsRun : public QObject {
    Q_OBJECT
public:
    // analyse: kinetics::analyse unless a test injects another.
    // figure_size: the box the figure is scaled into (decoding and scaling happen off the window's
    // thread too).
    // bootstrap, sandwich: bootstrap_of and sandwich_of unless a test injects others. The model is
    // fitted first and its intervals after, so Cancel during the intervals keeps the fitted model.
    explicit KineticsRun(AnalyseFunction analyse = {}, QSize figure_size = {620, 330}, QObject* parent = nullptr,
                         BootstrapFunction bootstrap = {}, SandwichFunction sandwich = {});
    ~KineticsRun() override;

    // Ignored while running. figure_scale: device pixels per logical pixel of the screen the
    // figure is shown on, so it is drawn at the screen's resolution.
    void start(std::shared_ptr<const std::vector<kinetics::Trace>> traces, const kinetics::AnalysisOptions& options,
               double figure_scale = 1.0);
    void cancel();
    bool running() const { return running_; }
    // After model_fitted: the fitted model without intervals (intervals_pending says by which
    // method they follow); after finished: the whole outcome.
    const KineticsOutcome& outcome() const { return outcome_; }

signals:
    void progress(const QString& stage, int done, int total);
    void model_fitted();  // the model is fitted; the intervals are being computed (not sent without them)
    void finished();

private:
    struct Shared;  // what the worker and this object both touch
    void poll();
    void done();

    AnalyseFunction analyse_;
    BootstrapFunction bootstrap_;
    SandwichFunction sandwich_;
    QSize figure_size_;
    QThreadPool pool_;
    QTimer poll_timer_;
    QFutureWatcher<KineticsOutcome> watcher_;
    std::shared_ptr<Shared> shared_;
    KineticsOutcome outcome_;
    bool running_ = false;
};

}  // namespace analysis_window
