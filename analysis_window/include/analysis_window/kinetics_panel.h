#pragma once
// The kinetics panel of sorvan-gui: one kinetic model fitted to all traces of the last batch
// (kinetics::analyse, the same analysis as `sorvan kinetics`), in the background with progress and
// Cancel. It asks for the frame time (remembered between runs), the number of states or "choose
// by BIC", and the bootstrap count; it shows the rate table with 95 % intervals, the levels, the
// state-count table and the report figure (dwell survival and BIC); "Save..." writes kinetics.txt,
// kinetics.json and kinetics.png with the same report functions as the command line.
//
// The panel holds no model code: everything it shows comes from the kinetics::Analysis.

#include "analysis_window/kinetics_run.h"
#include "dialog_platform/message_sink.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace analysis_window {

struct KineticsPanelOptions {
    AnalyseFunction analyse;  // null: kinetics::analyse
    // Asks for the folder "Save..." writes into, starting at start; empty means Cancel.
    // Null: the platform's folder dialog.
    std::function<QString(QWidget* parent, const QString& start)> choose_folder;
    dialog_platform::MessageSink* message_box = nullptr;  // null: modal boxes over the panel
    int jobs = 0;                                         // worker threads of the analysis; 0: one per core
};

class KineticsPanel : public QDialog {
    Q_OBJECT
public:
    explicit KineticsPanel(KineticsPanelOptions options = {}, QWidget* parent = nullptr);
    ~KineticsPanel() override;

    // The traces the next fit uses (each with the file it came from). A running fit keeps its own.
    void set_traces(std::shared_ptr<const std::vector<kinetics::Trace>> traces);

    void fit();     // "Fit": reads the settings, starts the analysis
    void cancel();  // "Cancel"
    void save();    // "Save...": asks for a folder and writes the three reports

    bool running() const { return run_.running(); }
    // A result on show that "Save..." has not written since it was fitted.
    bool has_unsaved_result() const { return analysis_.has_value() && !saved_; }
    // The analysis on show, if any.
    const std::optional<kinetics::Analysis>& analysis() const { return analysis_; }

    // Where the frame time is remembered (QSettings of the application).
    static constexpr const char* kFrameTimeKey = "kinetics/frameTime";

signals:
    void fit_finished();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void remember_frame_time();
    void build_controls();
    void show_progress(const QString& stage, int done, int total);
    void run_finished();
    void show_analysis(const kinetics::Analysis& analysis, const QImage& figure);
    void clear_results();
    void set_idle(bool idle);
    void tell(dialog_platform::MessageKind kind, const QString& text, QWidget* control = nullptr);

    KineticsPanelOptions options_;
    dialog_platform::ModalMessageSink modal_sink_;
    KineticsRun run_;
    std::shared_ptr<const std::vector<kinetics::Trace>> traces_;
    std::optional<kinetics::Analysis> analysis_;
    QString used_frame_time_;  // the frame time of the last fit started, not yet stored
    bool saved_ = false;       // the result on show has been written

    QLabel* traces_label_ = nullptr;
    QLineEdit* frame_time_edit_ = nullptr;
    QComboBox* states_combo_ = nullptr;
    QSpinBox* bootstrap_spin_ = nullptr;
    QPushButton* fit_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    QTableWidget* rate_table_ = nullptr;
    QTableWidget* level_table_ = nullptr;
    QTableWidget* state_count_table_ = nullptr;
    QLabel* figure_label_ = nullptr;
};

}  // namespace analysis_window
