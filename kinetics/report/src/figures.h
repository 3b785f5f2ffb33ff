#pragma once
// The figures of the reports, one function each, and what they share about the traces fitted.
#include <string>
#include <vector>

#include "kinetics/report.h"

namespace kinetics {

FigureFiles overview_figure(const Analysis& a);  // kinetics: dwell survival per state, state counts
FigureFiles dwell_figure(const Analysis& a);     // kinetics-dwells
FigureFiles tdp_figure(const Analysis& a);       // kinetics-tdp
// kinetics-histogram: fitted[k] is the trace the fit saw as trace_ids[k].
FigureFiles histogram_figure(const Analysis& a, const std::vector<Trace>& fitted);
// kinetics-traces.
FigureFiles traces_figure(const Analysis& a, const ReportTraces& traces);

namespace figure {

// The traces the fit was given (the kept ones, cut to their part used), one per trace_ids entry in
// its order; a trace not found (the fit skipped it or ids differ) is left without frames.
std::vector<Trace> fitted_traces(const Analysis& a, const ReportTraces& traces);

// Does frame f of trace t carry a value the fit used?
bool observed(const Trace& t, std::size_t f);

// The value of frame f: the FRET value, or under photon counts the acceptor's share of the photons.
double frame_value(const Trace& t, std::size_t f);

// The level of state i that molecule m (an index into trace_ids) sees: its offset applied.
double molecule_level(const Model& model, int m, int i);

}  // namespace figure
}  // namespace kinetics
