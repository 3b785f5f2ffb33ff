#pragma once
// The kinetics panel of sorvan-gui: one kinetic model fitted to all traces of the last batch
// (kinetics::analyse, the same analysis as `sorvan kinetics`), in the background with progress and
// Cancel. It asks for the frame time, the number of states or "choose by BIC", the number of FRET
// levels (none: a level per state; else the kinetic schemes of the states on that many levels are
// searched and ranked), how the 95 % intervals are computed (auto, sandwich, bootstrap) and the
// bootstrap count; all but the states and the count are remembered between runs. The fitted
// model is shown as soon as it is fitted and its intervals filled in when they are ready: the rate
// table, the levels, the state-count table, the ranked schemes of a search and the report figure
// (dwell survival, BIC, and the dwells per level when states share one). "Save..." writes
// kinetics.txt, kinetics.json and kinetics.png with the same report functions as the command line.
//
// The panel holds no model code: everything it shows comes from the kinetics::Analysis.

#include "analysis_window/held_trace.h"
#include "analysis_window/kinetics_run.h"
#include "curation/selection_table.h"
#include "trace_io/trace_file.h"
#include "dialog_platform/message_sink.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QSettings;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace analysis_window {

struct KineticsPanelOptions {
    AnalyseFunction analyse;  // null: kinetics::analyse
    BootstrapFunction bootstrap;  // null: bootstrap_of (kinetics::bootstrap_intervals)
    SandwichFunction sandwich;    // null: sandwich_of (kinetics::sandwich_intervals)
    // Asks for the folder "Save..." writes into, starting at start; empty means Cancel.
    // Null: the platform's folder dialog.
    std::function<QString(QWidget* parent, const QString& start)> choose_folder;
    dialog_platform::MessageSink* message_box = nullptr;  // null: modal boxes over the panel
    int jobs = 0;                                         // worker threads of the analysis; 0: one per core
    // Where the frame time, the levels and the interval method are remembered: the window's own
    // settings; null: the application's settings (QSettings()).
    std::function<std::unique_ptr<QSettings>()> open_settings;
    // Asks a yes/no question (a frame time the traces' columns read otherwise); true means go on.
    // Null: a modal question box over the panel.
    std::function<bool(QWidget* parent, const QString& question)> confirm;
};

// Traces the window holds, whole, with whether and which of their frames a kinetic fit uses: the
// panel cuts them itself, chooses the frame model from their intensities and names the traces
// left out, as `sorvan kinetics` does.
struct HeldTraces {
    std::vector<std::shared_ptr<const HeldTrace>> traces;
    std::vector<curation::SelectionRow> rows;  // per trace
    std::string method;                        // how the rows were found, for the reports
    trace_io::ReadOptions read;                // how the files were read (an error names a line)
};

// Where the traces handed to the panel come from, and what their files say of their frame time.
struct KineticsBatch {
    int number = 0;                       // the window's batch it belongs to (1, 2, ...); 0: not told
    std::vector<double> frame_times;      // per trace: seconds per frame from its file's time column; 0: none
    std::vector<QString> time_notes;      // per trace: how the reader decided (may be empty)
    int traces_in_batch = 0;              // traces of the batch before the selection kept these; 0: not told
    // How the window chose these traces and frames, for the saved reports; none: every frame given.
    std::optional<kinetics::SelectionSummary> selection;
};


class KineticsPanel : public QDialog {
    Q_OBJECT
public:
    explicit KineticsPanel(KineticsPanelOptions options = {}, QWidget* parent = nullptr);
    ~KineticsPanel() override;

    // The traces the next fit uses (each with the file it came from) and the batch they belong
    // to. A running fit keeps its own; a result on show stays, labelled with its own batch.
    // Traces given this way are fitted whole (their frame times from batch.frame_times).
    void set_traces(std::shared_ptr<const std::vector<kinetics::Trace>> traces, KineticsBatch batch = {});
    // The window's traces: those of its last batch (number batch) and every trace it holds; the
    // "Traces" control says which are fitted.
    void set_held(int batch, HeldTraces last_batch, HeldTraces every);

    void fit();     // "Fit": reads the settings, starts the analysis
    void cancel();  // "Cancel"
    void save();    // "Save...": asks for a folder and writes the three reports

    // Fitting, or computing the intervals of the model on show.
    bool running() const { return run_.running(); }
    // A result on show that "Save..." has not written since it was fitted.
    bool has_unsaved_result() const { return analysis_.has_value() && !saved_; }
    // The analysis on show, if any.
    const std::optional<kinetics::Analysis>& analysis() const { return analysis_; }

    // Where the settings are remembered (QSettings of the application).
    static constexpr const char* kFrameTimeKey = "kinetics/frameTime";
    static constexpr const char* kLevelsKey = "kinetics/levels";        // 0: a level per state
    static constexpr const char* kIntervalsKey = "kinetics/intervals";  // auto, sandwich or bootstrap
    static constexpr const char* kEmissionKey = "kinetics/emission";    // auto, counts or gaussian

signals:
    void model_shown();   // the fitted model is on show; its intervals are being computed
    void fit_finished();  // the fit and its intervals ended (or failed, or were cancelled)

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;  // the wheel over a control not being edited

private:
    void remember_settings();
    void build_controls();
    QString refusal_of_levels() const;
    void show_progress(const QString& stage, int done, int total);
    void run_fitted_model();
    void run_finished();
    void show_analysis(const kinetics::Analysis& analysis, const QImage& figure);
    void show_schemes(const kinetics::Analysis& analysis);
    void update_rate_heading();
    void clear_results();
    void set_idle(bool idle);
    void tell(dialog_platform::MessageKind kind, const QString& text, QWidget* control = nullptr);
    bool confirm(const QString& question);
    const HeldTraces& source() const;  // the traces the next fit uses
    void show_source();                // their count and frame time
    QString frame_time_refusal(const prepare::FrameTimeChoice& choice, const HeldTraces& held,
                               std::optional<double> given) const;

    KineticsPanelOptions options_;
    dialog_platform::ModalMessageSink modal_sink_;
    KineticsRun run_;
    HeldTraces last_batch_;  // the traces of the window's last batch
    HeldTraces every_;       // every trace the window holds
    int traces_in_batch_ = 0;  // set_traces: traces of the batch before the selection; 0: not told
    std::optional<kinetics::SelectionSummary> given_selection_;  // set_traces: how the window chose them
    // The traces and rows of the fit running, then of the result on show, for Save's figures.
    std::shared_ptr<const std::vector<kinetics::Trace>> running_whole_, shown_whole_;
    std::vector<curation::SelectionRow> running_rows_, shown_rows_;
    std::string running_method_;
    QString result_status_;  // what the status said of the result on show
    QString used_emission_;  // the emission choice of the last fit started, not yet stored
    std::optional<kinetics::Analysis> analysis_;
    QString used_frame_time_;  // the frame time of the last fit started, not yet stored
    int used_levels_ = -1;     // the levels and interval method of the last fit started, not yet
    QString used_intervals_;   // stored (-1, empty: none)
    // The intervals of the model on show are being computed by this method.
    kinetics::IntervalMethod intervals_pending_ = kinetics::IntervalMethod::None;
    bool saved_ = false;       // the result on show has been written
    KineticsBatch batch_;      // where the traces come from
    int running_batch_ = 0;    // the batch of the fit running
    std::optional<kinetics::SelectionSummary> running_selection_;  // how its traces were chosen
    int shown_batch_ = 0;      // the batch of the result on show
    QString frame_time_note_;  // the frame time of the fit running or shown, and where it came from
    QString remembered_frame_time_;  // the frame time entered by hand last time
    std::unique_ptr<QSettings> open_settings() const;
    void update_result_heading();
    QLabel* frame_time_source_ = nullptr;  // where the frame time in the field comes from
    QCheckBox* force_frame_time_ = nullptr;
    QLabel* result_heading_ = nullptr;     // which batch the result on show belongs to
    QBoxLayout* results_ = nullptr;  // the tables and the figure

    QLabel* traces_label_ = nullptr;
    QComboBox* scope_combo_ = nullptr;     // the last batch or every trace held
    QComboBox* emission_combo_ = nullptr;  // auto, photon counts or Gaussian
    QLabel* emission_source_ = nullptr;    // the frame model of the fit shown, and why
    QLineEdit* frame_time_edit_ = nullptr;
    QComboBox* states_combo_ = nullptr;
    QComboBox* levels_combo_ = nullptr;
    QComboBox* intervals_combo_ = nullptr;
    QSpinBox* bootstrap_spin_ = nullptr;
    QPushButton* fit_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* rate_heading_ = nullptr;  // which method gave the intervals
    QTableWidget* rate_table_ = nullptr;
    QTableWidget* level_table_ = nullptr;
    QTableWidget* state_count_table_ = nullptr;
    QLabel* scheme_heading_ = nullptr;  // the search in numbers; hidden without a search
    QTableWidget* scheme_table_ = nullptr;
    QLabel* figure_label_ = nullptr;
    QImage figure_image_;            // the figure on show at its own size
    QScrollArea* scroll_ = nullptr;
    void fit_figure();               // the figure as wide as the panel's room, never wider than drawn
};

}  // namespace analysis_window
