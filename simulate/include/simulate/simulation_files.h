#pragma once
// The files of a simulation: DIR/traceNNNN.dat (lines "time donor acceptor") and DIR/truth.json
// (the model, the settings, the seed and, per trace, what really happened).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "simulate/kinetic_model.h"
#include "simulate/trace_simulator.h"

namespace simulate {

struct SimulationRun {
    KineticModel model;
    SimulationOptions options;
    std::uint64_t seed = 1;
    int traces = 100;
    bool photon_counts = false;  // the intensities are photon counts: written as whole numbers
    // > 1: also write DIR/binK (bin_folder): the same traces with every K frames summed into one,
    // frame time K dt, and their own truth.json; one photon stream seen at two frame times.
    int bin = 1;
    int binned_from = 0;  // a binned copy's own run: the frames summed into each of its frames (0: none)
};

// Problems with SimulationRun::bin for this run, or nothing: the frames must split into whole bins
// (and stay whole: no bleaching that ends a trace, no photophysics).
std::optional<std::string> validate_binning(const SimulationRun& run);

// "binK", the folder of the binned copy inside the run's folder.
std::string bin_folder(int bin);

// The trace with every `bin` frames summed into one (a last part shorter than a bin dropped):
// intensities added, the noiseless FRET averaged, the time that of the bin's first frame.
SimulatedTrace binned_trace(const SimulatedTrace& trace, int bin);

// "trace0001.dat" for index 0: numbered from 1, at least four digits.
std::string trace_file_name(int index);

// One line per frame: time (s), donor and acceptor counts (whole numbers when whole_numbers, else
// with three decimals). A trace with an Iaa channel adds it as a fourth column, under a first line
// "# time_s donor acceptor Iaa" that names the columns for the readers.
void write_trace(std::ostream& out, const SimulatedTrace& trace, bool whole_numbers = false);

// truth.json. `truths[i]` belongs to trace_file_name(i). Besides each trace, "pooled" sums the
// transitions and times of all single-pair traces and gives the rates they realise (transitions
// i->j divided by the time in i): the best any analysis of these traces can recover.
void write_truth(std::ostream& out, const SimulationRun& run, const std::vector<TraceTruth>& truths);

// Pooled realised rates [from][to] in s^-1 (NaN where a state was never visited; 0 on the diagonal),
// of the single pairs: the other spots show no path to recover.
std::vector<std::vector<double>> realised_rates(const std::vector<TraceTruth>& truths, int states);

// Simulates and writes every file into dir (created if missing), and the binned copy when run.bin > 1. Messages for the user go to log.
// Returns false, after saying which file failed and why, when a file could not be written.
// The truth of every trace is also handed back through truths when given.
bool write_simulation(const std::string& dir, const SimulationRun& run, std::ostream& log,
                      std::vector<TraceTruth>* truths = nullptr);

}  // namespace simulate
