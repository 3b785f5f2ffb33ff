#pragma once
// How a trace's selection row is shown: its words in the trace list and the frames the graph
// shades (those an analysis leaves out, and the blink spells inside the part used).

#include "analysis_window/trace_graph.h"
#include "curation/selection_table.h"

#include <QString>
#include <vector>

namespace analysis_window {

// "kept", "kept: cut by hand", "dropped: no acceptor signal from the start", ...
QString selection_label(const curation::SelectionRow& row);

// The row's numbers in words, one per line: the part used, the bleaching frames, the blinks and
// the signal-to-noise.
QString selection_details(const curation::SelectionRow& row);

// Frames outside first..last (all of them when the row has no part used) as Unused, and the blink
// spells within first..last as Blink, for a trace of `frames` frames.
std::vector<ShadedFrames> selection_shading(const curation::SelectionRow& row, int frames);

}  // namespace analysis_window
