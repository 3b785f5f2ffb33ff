#pragma once
// The list of analysed traces beside the graph: one row per trace file with its number of states,
// best log probability, number of transitions, whether a kinetic analysis uses it (kept or dropped,
// and why) and, for a trace that failed, a mark and the reason.
// A row keeps what the graph needs to show that trace again, packed small (the ratio as float, the
// path as state ranks), so a batch of thousands of long traces stays in memory.

#include "analysis_window/held_trace.h"
#include "analysis_window/trace_graph.h"
#include "curation/selection_table.h"
#include "engine/fit_driver.h"

#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace analysis_window {

struct TraceRecord {
    QString file;                       // as picked
    engine::FitStatus status = engine::FitStatus::EmptyTrace;
    QString problem;                    // why it failed, or what went wrong; empty when all is well
    int num_points = 0;
    int num_states = 0;
    double max_probability = 0.0;
    int transitions = 0;                // changes of state along the idealised path
    std::vector<float> ratio;           // FRET ratio per point
    std::vector<std::uint8_t> states;   // rank of each point's state on the idealised path
    std::vector<double> levels;         // fitted mean of each rank
    std::optional<TimeAxis> time_axis;
    QString time_note;                  // what the reader took the times for, and why
    // Whether a kinetic analysis uses the trace and which frames: curated, read from the folder's
    // selection.tsv or changed by the user; none when the batch did not curate it.
    std::optional<curation::SelectionRow> selection;
    bool curated_alone = false;  // selection is this trace's own curation (no table, no hand)
    // Every frame of the trace as read, for a kinetic fit; none when the batch was given fits only.
    std::shared_ptr<const HeldTrace> held;
    int batch = 0;  // the window's batch that fitted it
    int first_frame = 0;  // the trace's frame at point 0: a fit of the part kept starts there

    bool has_model() const { return !states.empty(); }
    bool failed() const { return status != engine::FitStatus::Fitted; }
    std::vector<double> ratio_values() const;
    std::vector<double> path_values() const;
};

// Number of t in 1 .. num_points - 1 where the state differs from the one before.
int count_transitions(const std::vector<int>& state_path, int num_points);

// How the list and the graph name a trace: the file name with the trace's place in a multi-trace
// file as the command line writes it ("run.txt#2", "set.hdf5#group/3").
QString trace_display_name(const QString& id);

// The row of a finished fit; problem is the user's text for a failure (empty when none).
TraceRecord make_trace_record(const engine::FitResult& result, const QString& problem);

class TraceBrowser : public QTreeWidget {
    Q_OBJECT
public:
    enum Column { kName, kStates, kLogProbability, kTransitions, kSelection, kNote, kColumns };

    explicit TraceBrowser(QWidget* parent = nullptr);

    // Appends a row, or replaces the row of the same file (its result files were just replaced).
    // Returns the row.
    int add(TraceRecord record);
    int count() const { return int(records_.size()); }
    const TraceRecord& record(int row) const { return records_.at(std::size_t(row)); }
    // Replaces a row's selection and shows it.
    void set_selection(int row, const curation::SelectionRow& selection);
    int current_row() const;
    std::vector<int> selected_rows() const;  // in list order
    void set_current_row(int row);

signals:
    // The user (or set_current_row) moved to another row.
    void trace_chosen(int row);

protected:
    void changeEvent(QEvent* event) override;

private:
    void fill_row(QTreeWidgetItem* item, const TraceRecord& record);
    void widen_selection_column(QTreeWidgetItem* item);
    QString shown_name(const TraceRecord& record) const;
    int name_room() const;  // the widest the name column grows by itself
    std::vector<TraceRecord> records_;
    std::map<QString, int> names_;  // rows by the name shown without a folder
    QString first_name_;    // the name shown in the first row
    QString shared_start_;  // the start every name shown shares, dropped first when a name is elided
};

}  // namespace analysis_window
