#pragma once
// Fits one trace file from start to finish: read, fit, write the path, dwell and report files.
//
// Contract shared by the command line and the analysis window. The driver never touches a window:
// it reports through an optional TraceView while it runs (same thread) and returns a FitResult that
// carries everything a window needs to show the trace afterwards, so the window can fit on worker
// threads and replay the result on its own thread with replay_on().

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "engine/result_files.h"
#include "engine/trace.h"

namespace engine {

inline constexpr int kMinStates = 2;
inline constexpr int kMaxStates = 10;

enum class FitMethod {
    Traditional,  // Powell's method on the probability of the best path (a Viterbi fit)
    BaumWelch,    // expectation-maximisation of the likelihood over all paths, then the best path
};

// "Traditional" or "Baum-Welch", as the window lists them.
const char* method_name(FitMethod method);

struct FitSettings {
    int num_states = 2;                      // N, 2..10
    bool use_guesses = false;                // start the means from fret_guesses[0..N-1]
    std::array<double, kMaxStates> fret_guesses{};  // starting means, shown as states 1..10
    bool trace_objective = false;            // write every objective value to stdout
    std::ostream* objective_stream = nullptr;  // where trace_objective writes; stdout when null
    FitMethod method = FitMethod::Traditional;
};

enum class FitStatus {
    Fitted,         // fitted and all three files written
    EmptyTrace,     // no point could be read, or fewer than the states: nothing fitted, nothing written
    NotConverged,   // the minimiser gave up: nothing written
    WriteFailed,    // fitted, but at least one result file could not be written
};

struct FitResult {
    std::string file;                  // the trace file as given
    FitStatus status = FitStatus::EmptyTrace;
    std::vector<std::string> messages; // warnings and errors, each naming the file
    int num_points = 0;
    bool truncated = false;            // the file held more points than the trace limit
    int num_states = 0;
    std::vector<double> fitted;        // the returned parameter vector p (N*N + 1)
    std::vector<double> frets;         // fitted means, ascending
    FitMethod method = FitMethod::Traditional;
    double fret = 0.0;                 // minimum of the objective; max log probability is -fret
                                       // (Baum-Welch: minus the maximum log-likelihood)
    int iterations = 0;
    long evaluations = 0;              // objective evaluations (Baum-Welch: forward-backward passes)
    double seconds = 0.0;              // wall time of the fit and the writing
    std::vector<double> ratio;         // FRET ratio per point (plot 1)
    std::vector<double> path_values;   // fitted FRET value per point (plot 2)
    std::vector<double> times;         // time of each point as the file gives it (s)
    // What the trace's reader made of its times, where the caller tells (empty and 0 otherwise).
    std::string time_unit;             // what `times` holds: "s", "ms", "frame"; empty: unknown
    std::string time_note;             // how the unit and the frame time were decided, in words
    double frame_time = 0.0;           // seconds per frame from the trace's own time column; 0: none
    std::string path_file, dwell_file, report_file;
    std::vector<int> state_path;       // idealised state (rank, 0 = lowest mean) per point

    bool ok() const { return status == FitStatus::Fitted; }
    double max_probability() const { return -fret; }
};

// What the driver needs of a window. The command line implements it with nothing.
class TraceView {
public:
    virtual ~TraceView() = default;
    virtual void plot_trace(const std::vector<double>& ratio) = 0;
    virtual void set_x_range(double from, double to) = 0;
    virtual void autoscale_y() = 0;
    virtual void plot_path(const std::vector<double>& path_values) = 0;
    virtual void show_max_probability(double value) = 0;
};

// Fits one file with the given settings. With FitMethod::BaumWelch the model starts from the same
// point, is fitted by expectation-maximisation (engine/baum_welch.h) and the path is the best path
// under the fitted model; the files keep their layouts, and the report's first line holds the
// maximum log-likelihood. Floors that bind (width, transition entries, a state without frames) and
// an iteration limit reached are said in the messages of a fitted result. Never throws for bad input or a failed fit: the status and
// messages say what happened. settings.num_states outside kMinStates..kMaxStates is a programming
// error and throws std::invalid_argument. Safe to call from several threads at once.
// The result files describe the returned model: the objective is evaluated once more at the
// fitted vector before they are written. A fit whose best value is a penalty (no model with a
// finite path probability) is reported as NotConverged and writes nothing.
// view, when given, receives the plot operations in the order
// plot_trace, set_x_range(0, num_points), autoscale_y, plot_path, show_max_probability.
FitResult analyze_trace(const std::string& file, const FitSettings& settings, TraceView* view = nullptr);

// A trace already read (for example one of many in a file): fitted as above, named `name` in the
// result and its messages, and written to the given result files. With the traditional method,
// points beyond kMaxTracePoints are not fitted and say so (Baum-Welch fits every point);
// `truncated` marks a trace whose reader already dropped points. A result file named "" is not
// written (all three empty: the result is kept in memory only).
// For a file read by the trace-file rules this gives the same result and files as the call above.
FitResult analyze_trace(const std::string& name, std::vector<TracePoint> points, bool truncated,
                        const ResultFileNames& outputs, const FitSettings& settings, TraceView* view = nullptr);

// Points marked unobserved (frames of blinks): fitted as the path going on through them, their
// values fitted to no level. Blinks are common: a result does not list them among its messages.
int unobserved_points(const std::vector<TracePoint>& points);

// Sends a finished result to a view in the same order analyze_trace would have. Results without a
// fitted model (EmptyTrace, NotConverged) send nothing, as analyze_trace does.
void replay_on(TraceView& view, const FitResult& result);

// A short English name of a status, for logs and summaries ("fitted", "empty trace", ...).
const char* status_name(FitStatus status);

}  // namespace engine
