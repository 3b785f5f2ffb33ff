#pragma once
// The main window of sorvan-gui: the trace list and the trace graph, the fit settings, the graph
// scaling controls and the batch command. Fields are bound to controls through
// dialog_platform::DataExchange; every handler reads the controls into the fields first, works on
// the fields and shows them again.
//
// A main window, not a dialog: Escape and Enter never close it (Enter in a field applies that
// field); it closes by its close button, File > Quit or Ctrl+Q. Its settings, size, last folders
// and recent selections are remembered between runs.
//
// Fits never run here: the batch hands files to a BatchRunner and the window only receives the
// finished results, in picked order, through its engine::TraceView operations.
//
// Each trace of a batch is also curated on its worker (bleaching and blinks found from its
// intensities): the list shows whether the kinetics panel uses it and why, the graph shades the
// frames left out and the blink spells, and the user can keep or drop the trace and move its cut.
// The selection of a folder's traces lives in selection.tsv beside them (the table `sorvan select`
// writes); a table already there when a batch runs is read and its rows used instead of fresh
// curation, so a table edited by hand or in an earlier session is never overwritten by curation.

#include "analysis_window/batch_runner.h"
#include "analysis_window/trace_browser.h"
#include "analysis_window/trace_file_dialog.h"
#include "analysis_window/kinetics_panel.h"
#include "analysis_window/trace_graph.h"
#include "dialog_platform/about_box.h"
#include "dialog_platform/data_exchange.h"
#include "dialog_platform/file_picker.h"
#include "dialog_platform/message_sink.h"
#include "dialog_platform/save_file_picker.h"
#include "engine/fit_driver.h"

#include <QIcon>
#include <QMainWindow>
#include <QUrl>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;
class QSplitter;

namespace dialog_platform {
class RecentSelections;
}

namespace analysis_window {

struct SorvanGuiOptions {
    dialog_platform::FilePicker* file_picker = nullptr;      // null: the platform's open dialog
    dialog_platform::SaveFilePicker* save_picker = nullptr;  // null: the platform's save dialog
    dialog_platform::MessageSink* message_box = nullptr;     // null: modal boxes over the window
    int parallel_fits = 0;                                   // 0: one fit per core
    BatchRunner::FitJob fit_job;                             // null: every trace of each file (trace_io)
    QString settings_file;                        // empty: the user's own settings (tests pass a file)
    std::function<bool(const QUrl&)> open_url;    // null: the desktop opens it (Help > Guide)
    KineticsPanelOptions kinetics;                // how the kinetics panel fits and saves
    // Asks a yes/no question (closing with work under way, running a remembered selection again);
    // true means go on. Null: a modal question box over the window.
    std::function<bool(QWidget* parent, const QString& question)> confirm;
};

class SorvanGuiWindow : public QMainWindow, public engine::TraceView {
    Q_OBJECT
public:
    explicit SorvanGuiWindow(SorvanGuiOptions options = {}, QWidget* parent = nullptr);
    ~SorvanGuiWindow() override;

    // Fields, in declaration order.
    QIcon m_icon;
    TraceGraph* m_graph = nullptr;
    QComboBox* m_methodCombo = nullptr;
    // How the picked files are read: their layout and what their time column holds (auto: from
    // the content, as the command line's --format and --time-unit).
    QComboBox* layout_combo = nullptr;
    QComboBox* time_unit_combo = nullptr;
    // Whole traces (the classic fit) or the part each trace's selection keeps.
    QComboBox* part_combo_ = nullptr;
    int m_useGuesses = 0;
    QComboBox* m_guessStateCombo = nullptr;
    double m_guessValue = 0.0;
    int m_numStates = 0;
    double m_maxProbability = 0.0;
    double m_lastGuessStates = 0.0;  // N the guess list was last built for
    int m_zoomFrom = 0;
    int m_zoomTo = 0;

    // Starting means of states 1..10, edited through the guess controls; they live as long as the
    // window and no batch resets them.
    std::array<double, engine::kMaxStates> fret_guesses{};
    // Number of points of the trace on the graph; Fullscreen shows 0 to this.
    int num_points = 0;

    // Data exchange: control to field with validation (messages inline), and field to control.
    std::optional<dialog_platform::ExchangeFailure> read_controls(dialog_platform::ReadOptions options = {});
    void show_fields();

    // What the controls and menus do.
    void load_and_analyze();      // "Load and Analyze Data"
    void method_chosen() {}  // the method is read when a batch starts
    void use_guesses_clicked();   // "Use provided guesses" clicked: rebuilds the list for a new N
    void num_states_edited();     // a new N reaches the guesses only by ticking the box
    void guess_state_chosen();    // shows the guess of the state picked in the list
    void guess_value_edited();    // stores the typed guess for the state picked
    void show_whole_trace();      // "Fullscreen"
    void zoom_to_fields();        // "Zoom": the range typed in the two fields
    void show_about();
    void export_graph_as();       // File > Export Graph...
    void open_guide();
    void rerun_recent_selection(const QStringList& files);  // analyses a remembered selection again
    void open_kinetics_panel();  // "Kinetics...": the kinetics panel for the traces of the last batch
    // The trace on show: kept for (or dropped from) the kinetics panel, or its part used moved.
    // Each change is written to the folder's selection.tsv at once.
    void keep_current_trace(bool keep);
    // Every trace picked in the list (Shift, Ctrl) kept or dropped; the trace on show when one is picked.
    void keep_selected_traces(bool keep);
    void cut_current_trace(int first, int last);

    // engine::TraceView: how a fitted trace reaches the window (always on the GUI thread).
    void plot_trace(const std::vector<double>& ratio) override;
    void set_x_range(double from, double to) override;
    void autoscale_y() override;
    void plot_path(const std::vector<double>& path_values) override;
    void show_max_probability(double value) override;

    bool batch_running() const;
    void cancel_batch();
    const BatchRunner& batch() const { return *batch_; }
    TraceBrowser* trace_list() const { return trace_list_; }
    KineticsPanel* kinetics_panel() const { return kinetics_panel_; }
    dialog_platform::AboutInfo about_info() const;
    // docs/guide.md (installed, or in the source tree of this build) at the section about this window;
    // empty when no copy is found.
    QUrl guide_url() const;

signals:
    void batch_finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    void build_menus();
    void bind_fields();
    bool num_states_usable() const;
    void rebuild_guess_list(int n, int selected);
    QString field_name(const QWidget* control) const;  // how a refused control is named in a box
    dialog_platform::MessageSink& box();
    std::unique_ptr<QSettings> open_settings() const;
    void restore_settings();
    void save_settings();
    trace_io::ReadOptions read_options() const;  // the layout and time unit chosen
    bool settings_ready_for_batch();  // reads the controls; says what is wrong when they fail
    bool confirm(const QString& question);
    QString settings_summary() const;  // "2 states, Traditional, no guesses"
    QString work_lost_by_closing() const;  // empty when closing loses nothing
    void start_batch(const QStringList& files);
    void batch_waiting_for(int index, int total);
    void batch_result(int index, const TraceOutcome& outcome);
    void batch_ended();
    void show_row(int row);  // puts a trace of the list on the graph
    void show_selection(int row);  // the selection bar and the graph's shading for a row of the list
    void graph_menu(double x, const QPoint& where);  // a right click on the graph: cut there
    void change_selection(int row, const curation::SelectionRow& selection);
    // Writes the rows of every listed trace of the table's folder; an error for the user, or empty.
    QString write_selection_table(const QString& path);
    // A row of the folder's table for this trace in place of its fresh curation, where there is one.
    std::optional<curation::SelectionRow> table_row_for(const QString& trace, int frames,
                                                        const curation::SelectionRow& fresh);
    void save_batch_selection();     // the tables of the folders of the batch that ended
    // The batch's own curations again, over the traces together (as the command curates what it
    // is given); returns how many rows changed.
    int curate_batch_together();
    void refresh_kinetics_traces();  // the panel's traces follow the selection
    void view_changed(double from, double to);
    void set_settings_enabled(bool enabled);

    SorvanGuiOptions options_;
    dialog_platform::DialogFilePicker dialog_picker_;
    dialog_platform::DialogSaveFilePicker dialog_save_picker_;
    dialog_platform::ModalMessageSink modal_sink_;
    std::unique_ptr<dialog_platform::InlineMessageSink> inline_sink_;
    dialog_platform::DataExchange exchange_;

    QSplitter* splitter_ = nullptr;
    TraceBrowser* trace_list_ = nullptr;
    QPushButton* load_button_ = nullptr;
    QCheckBox* use_guesses_check_ = nullptr;
    QLineEdit* guess_value_edit_ = nullptr;
    QLineEdit* num_states_edit_ = nullptr;
    QLineEdit* max_probability_edit_ = nullptr;
    QLineEdit* zoom_from_edit_ = nullptr;
    QLineEdit* zoom_to_edit_ = nullptr;
    QPushButton* zoom_button_ = nullptr;
    QPushButton* fullscreen_button_ = nullptr;
    QLabel* message_line_ = nullptr;   // inline validation messages
    QLabel* progress_label_ = nullptr; // start-up hint, "Analysing 3 of 12: name.dat", then the outcome
    QProgressBar* progress_bar_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    // Under the graph, while a curated trace is on show: keep it, and the frames it uses.
    QWidget* selection_bar_ = nullptr;
    QCheckBox* keep_check_ = nullptr;
    QSpinBox* first_frame_spin_ = nullptr;
    QSpinBox* last_frame_spin_ = nullptr;
    QLabel* selection_reason_ = nullptr;
    QAction* keep_action_ = nullptr;
    QAction* drop_action_ = nullptr;
    QAction* load_action_ = nullptr;
    QAction* export_action_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    dialog_platform::RecentSelections* recent_ = nullptr;
    QString trace_folder_;   // where the open dialog starts
    QString export_folder_;  // where the save dialog starts

    std::unique_ptr<BatchRunner> batch_;
    engine::FitMethod batch_method_ = engine::FitMethod::Traditional;
    // The kinetics panel and what it is given: every fitted trace of the last batch, or of every
    // batch, whole, with its selection row; the panel cuts them.
    QPushButton* kinetics_button_ = nullptr;
    QAction* kinetics_action_ = nullptr;
    KineticsPanel* kinetics_panel_ = nullptr;
    std::vector<int> batch_rows_;  // the rows of the trace list fitted by the last batch (each holds its trace whole)
    int batch_number_ = 0;         // the last batch's number
    bool batch_part_kept_ = false; // the last batch fitted the part kept of each trace
    HeldTraces held_of(const std::vector<int>& rows) const;  // those rows' traces for the panel
    int batches_started_ = 0;
    // The selection tables met by the running batch, by path: their rows by canonical trace id,
    // or why a table could not be used (it is then never written over).
    struct FolderTable {
        std::map<std::string, curation::SelectionRow> rows;
        QString problem;
        int used = 0;  // traces of the batch whose row there differs from fresh curation
    };
    std::map<QString, FolderTable> batch_tables_;
    void update_kinetics_entry();
    QStringList batch_failures_;   // "file: reason" per failed file of the running batch
    QStringList batch_notes_;      // successful files the user should still hear about
    ListedFiles batch_skipped_;    // files of ours left out of the running batch
    int batch_failed_ = 0;
    int batch_left_out_ = 0;  // traces the running batch did not fit, their part kept being nothing
    bool close_after_batch_ = false;  // the window was closed while a batch ran
};

}  // namespace analysis_window
