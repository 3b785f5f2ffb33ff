/*
 * Turns a fitted state path into output names, statistics and three text files. Entries of the
 * path index the list of FRET levels, so both must use the same state order. The dwell file and
 * the transition statistics cut the path into runs by the same rule: a run counts once a change of
 * state ends it.
 */
#include "engine/result_files.h"

#include <cmath>
#include <cstddef>
#include <iomanip>

#include "engine/model.h"

namespace engine {

ResultFileNames output_names(const std::string& trace_file) {
    const std::size_t slash = trace_file.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    // "run.1/t1.dat" gives "run.1/t1path.dat". In "run.1/t1" the last dot lies in the folder part,
    // so the whole name is the stem.
    const std::size_t dot = trace_file.find_last_of('.');
    // Only a dot inside the file name, and not its first character, starts an extension.
    const bool has_extension = dot != std::string::npos && dot > name_start;
    const std::string stem = has_extension ? trace_file.substr(0, dot) : trace_file;
    return {stem + "path.dat", stem + "dwell.dat", stem + "report.dat"};
}

// Returns N * N rows ordered by source, then target, so the row for i to j is i * N + j. Diagonal
// rows carry -1 in place of a probability, because the parameter vector has no entry for them.
std::vector<TransitionStat> transition_stats(const std::vector<int>& state_path, const std::vector<double>& frets,
                                             const minimise::RealVector& p) {
    const int N = static_cast<int>(frets.size());
    std::vector<TransitionStat> stats(static_cast<std::size_t>(N) * N);
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            TransitionStat& row = stats[static_cast<std::size_t>(i * N + j)];
            row.from_fret = frets[i];
            row.to_fret = frets[j];
            row.probability = i == j ? -1.0 : p[transition_index(N, i, j)];
        }
    }
    if (state_path.empty()) return stats;
    int previous = state_path[0];
    double run = 0.0;  // points spent in the current state so far
    for (std::size_t t = 0; t < state_path.size(); ++t) {
        if (state_path[t] != previous) {
            TransitionStat& row = stats[static_cast<std::size_t>(previous * N + state_path[t])];
            // The finished run is credited to the transition that ends it. For the path 0 0 1 1 1
            // 0, row 0 to 1 gets 2 points and row 1 to 0 gets 3, which become 2/6 and 3/6. The
            // last run has no ending transition and is left out, so the fractions add up to less
            // than 1.
            row.dwell_fraction += run;
            row.transitions += 1.0;
            previous = state_path[t];
            run = 0.0;
        }
        run += 1.0;
    }
    const double points = static_cast<double>(state_path.size());
    for (TransitionStat& row : stats) row.dwell_fraction /= points;
    return stats;
}

// Root mean square distance of the observed points from the level of their state. The path needs
// an entry for each trace point, and a trace with no observed point gives 0 instead of dividing by
// zero.
double signal_sigma(const std::vector<TracePoint>& trace, const std::vector<int>& state_path,
                    const std::vector<double>& frets) {
    double sum = 0.0;
    std::size_t observed = 0;
    for (std::size_t t = 0; t < trace.size(); ++t) {
        if (trace[t].unobserved) continue;  // a blink's value is no noise around the path
        const double d = trace[t].ratio - frets[static_cast<std::size_t>(state_path[t])];
        sum += d * d;
        ++observed;
    }
    return observed == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(observed));
}

void write_path_file(std::ostream& out, const std::vector<TracePoint>& trace, const std::vector<int>& state_path,
                     const std::vector<double>& frets) {
    for (std::size_t t = 0; t < trace.size(); ++t) {
        // The first column is the point's index, not the time read from the trace.
        out << std::setw(15) << t << std::setw(15) << trace[t].donor << std::setw(15) << trace[t].acceptor
            << std::setw(15) << trace[t].ratio << std::setw(15) << frets[static_cast<std::size_t>(state_path[t])]
            << '\n';
    }
}

// The path 0 0 1 gives one dwell of 2 points from level 0 to level 1. The run still open at the
// end is not reported, so there is one dwell per change of state and none for a constant path.
std::vector<Dwell> path_dwells(const std::vector<int>& state_path, const std::vector<double>& frets) {
    std::vector<Dwell> dwells;
    if (state_path.empty()) return dwells;
    int previous = state_path[0];
    int run = 0;
    for (int state : state_path) {
        if (state == previous) {
            ++run;
            continue;
        }
        dwells.push_back({frets[static_cast<std::size_t>(previous)], frets[static_cast<std::size_t>(state)], run});
        previous = state;
        // The point that shows the change already belongs to the new run.
        run = 1;
    }
    return dwells;
}

void write_dwell_file(std::ostream& out, const std::vector<int>& state_path, const std::vector<double>& frets) {
    for (const Dwell& d : path_dwells(state_path, frets))
        out << std::setw(10) << d.from_fret << std::setw(10) << d.to_fret << std::setw(10) << d.points << '\n';
}

void write_report_file(std::ostream& out, int num_states, double max_probability, const std::vector<double>& frets,
                       double sigma, double signal_sigma, const std::vector<TransitionStat>& stats) {
    out << "Number of states:  " << num_states << "    Max probability found:  " << max_probability << '\n';
    out << "FRET peaks at:  ";
    for (double value : frets) out << std::setw(10) << value;
    out << '\n';
    out << "FRET sigma:  " << sigma << "    Signal sigma:  " << signal_sigma << '\n';
    out << "Transition probability matrix:  " << '\n';
    // Rows keep the order of transition_stats, which readers of the report need to tell the
    // diagonal rows apart.
    for (const TransitionStat& row : stats) {
        out << std::setw(15) << row.from_fret << std::setw(15) << row.to_fret << std::setw(15) << row.probability
            << std::setw(15) << row.dwell_fraction << std::setw(15) << row.transitions << '\n';
    }
}

}  // namespace engine
