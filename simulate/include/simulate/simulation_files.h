#pragma once
// The files of a simulation: DIR/traceNNNN.dat (lines "time donor acceptor") and DIR/truth.json
// (the model, the settings, the seed and, per trace, what really happened).

#include <cstdint>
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
};

// "trace0001.dat" for index 0: numbered from 1, at least four digits.
std::string trace_file_name(int index);

// One line per frame: time (s), donor and acceptor counts.
void write_trace(std::ostream& out, const SimulatedTrace& trace);

// truth.json. `truths[i]` belongs to trace_file_name(i). Besides each trace, "pooled" sums the
// transitions and times of all traces and gives the rates they realise (transitions i->j divided by
// the time in i): the best any analysis of these traces can recover.
void write_truth(std::ostream& out, const SimulationRun& run, const std::vector<TraceTruth>& truths);

// Pooled realised rates [from][to] in s^-1 (NaN where a state was never visited; 0 on the diagonal).
std::vector<std::vector<double>> realised_rates(const std::vector<TraceTruth>& truths, int states);

// Simulates and writes every file into dir (created if missing). Messages for the user go to log.
// Returns false, after saying which file failed and why, when a file could not be written.
// The truth of every trace is also handed back through truths when given.
bool write_simulation(const std::string& dir, const SimulationRun& run, std::ostream& log,
                      std::vector<TraceTruth>* truths = nullptr);

}  // namespace simulate
