/*
 * Puts the report's figures in order and gives the drawing code the fitted traces and their values
 * per frame. Three figures need only the analysis; the histogram and the traces are added when
 * traces are given. Traces are matched to the analysis by id in one forward pass.
 */
#include <cmath>
#include <limits>
#include <utility>

#include "curation/trace_selection.h"
#include "figures.h"

namespace kinetics {
namespace figure {

std::vector<Trace> fitted_traces(const Analysis& a, const ReportTraces& traces) {
    // One slot per trace id, in the same order. An id without a match keeps an empty Trace, so
    // index k still means the same trace as in the analysis.
    std::vector<Trace> fitted(a.trace_ids.size());
    if (!traces.given()) return fitted;
    std::vector<Trace> selected = curation::selected_traces(*traces.traces, *traces.rows);
    // The fit keeps the order of what it was given and only leaves traces out.
    std::size_t next = 0;
    for (std::size_t k = 0; k < a.trace_ids.size(); ++k) {
        std::size_t at = next;
        while (at < selected.size() && selected[at].id != a.trace_ids[k]) ++at;
        // next stays where it was, so one missing id does not use up the traces that later ids
        // need.
        if (at == selected.size()) continue;
        fitted[k] = std::move(selected[at]);
        next = at + 1;
    }
    return fitted;
}

bool observed(const Trace& t, std::size_t f) {
    if (f < t.unobserved.size() && t.unobserved[f]) return false;
    // Photon counts, when there are any, decide over the FRET values; a frame without photons
    // counts as not observed.
    if (!t.photons.empty()) return f < t.photons.size() && t.photons[f].total > 0;
    return f < t.fret.size() && std::isfinite(t.fret[f]);
}

double frame_value(const Trace& t, std::size_t f) {
    if (!t.photons.empty()) {
        // No photons would mean dividing by zero, so the frame gets NaN, as does one past the end.
        if (f >= t.photons.size() || t.photons[f].total <= 0) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(t.photons[f].acceptor) / t.photons[f].total;
    }
    return f < t.fret.size() ? t.fret[f] : std::numeric_limits<double>::quiet_NaN();
}

double molecule_level(const Model& model, int m, int i) {
    // A molecule without an offset, such as m = -1, gets the plain level.
    const double offset = m >= 0 && m < static_cast<int>(model.offsets.size()) ? model.offsets[m] : 0.0;
    return model.levels[i] + offset;
}

}  // namespace figure

std::vector<FigureFiles> figures(const Analysis& a, const ReportTraces& traces) {
    std::vector<FigureFiles> out;
    out.push_back(overview_figure(a));
    out.push_back(dwell_figure(a));
    out.push_back(tdp_figure(a));
    if (traces.given()) {
        const std::vector<Trace> fitted = figure::fitted_traces(a, traces);
        out.push_back(histogram_figure(a, fitted));
        out.push_back(traces_figure(a, traces));
    }
    return out;
}

}  // namespace kinetics
