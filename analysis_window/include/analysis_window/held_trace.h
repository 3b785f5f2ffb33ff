#pragma once
// A trace as the window holds it for a kinetic fit: every frame of it (never cut to the classic
// fit's display limit), its intensities for the frame model's choice, its frame time as the reader
// found it, and its file.

#include "curation/curation.h"
#include "kinetics/analysis.h"
#include "prepare/frame_time.h"

#include <string>

namespace analysis_window {

struct HeldTrace {
    kinetics::Trace trace;           // id as the curation row names it, every frame
    curation::Channels intensities;  // empty for a trace of FRET values only
    prepare::TraceFrameTime frame_time;
    std::string file;
};

}  // namespace analysis_window
