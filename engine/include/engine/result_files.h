#pragma once
// The three results of a fitted trace: the idealised path, the dwells and the report of the
// fitted model with one row per ordered pair of states. The report is what the density-map tool
// reads: four header lines, then N*N rows of five numbers.
//
// Numbers are written in the stream's default notation (six significant digits), right-aligned
// in the stated widths.

#include <ostream>
#include <string>
#include <vector>

#include "engine/trace.h"
#include "minimise/real_containers.h"

namespace engine {

struct ResultFileNames {
    std::string path_file;    // <stem>path.dat
    std::string dwell_file;   // <stem>dwell.dat
    std::string report_file;  // <stem>report.dat
};

// The trace's name without its extension (from the last dot of the file name, never of a folder)
// followed by "path.dat", "dwell.dat", "report.dat". A name without a dot, or whose only dot
// starts it, keeps its whole name: /data/t1 gives /data/t1path.dat.
ResultFileNames output_names(const std::string& trace_file);

// One row of the report's transition table.
struct TransitionStat {
    double from_fret = 0.0;
    double to_fret = 0.0;
    double probability = 0.0;     // fitted probability per point; -1 on the diagonal
    double dwell_fraction = 0.0;  // points in dwells in from that ended with a change to to, / T
    double transitions = 0.0;     // changes from -> to in the path
};

// Rows from*N + to. p is the fitted vector (its transition probabilities belong to ranks),
// frets the fitted means ascending. The final dwell, cut short by the end of the trace, counts
// nowhere.
std::vector<TransitionStat> transition_stats(const std::vector<int>& state_path, const std::vector<double>& frets,
                                             const minimise::RealVector& p);

// Standard deviation of the FRET ratio around the idealised path (divided by the point count) over
// the observed points: the noise of the trace, written as "Signal sigma" in the report.
double signal_sigma(const std::vector<TracePoint>& trace, const std::vector<int>& state_path,
                    const std::vector<double>& frets);

// One line of the dwell file: a stay in one state that ended with a change to another.
struct Dwell {
    double from_fret = 0.0;  // the value left
    double to_fret = 0.0;    // the value entered
    int points = 0;          // length of the stay; the last stay, cut by the end of the trace, is not one
};

// The dwells of a path, in order: one per state change.
std::vector<Dwell> path_dwells(const std::vector<int>& state_path, const std::vector<double>& frets);

// Path file: t, donor, acceptor, ratio, fitted value; each 15 wide.
void write_path_file(std::ostream& out, const std::vector<TracePoint>& trace, const std::vector<int>& state_path,
                     const std::vector<double>& frets);
// Dwell file: value left, value entered, dwell length; each 10 wide; one line per state change.
void write_dwell_file(std::ostream& out, const std::vector<int>& state_path, const std::vector<double>& frets);
// Report: four header lines, then the N*N rows of stats, five fields each 15 wide.
// max_probability is minus the objective's minimum.
void write_report_file(std::ostream& out, int num_states, double max_probability, const std::vector<double>& frets,
                       double sigma, double signal_sigma, const std::vector<TransitionStat>& stats);

}  // namespace engine
