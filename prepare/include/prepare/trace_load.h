#pragma once
// The traces a kinetic fit is given: the FRET value of every frame of every trace in the files, in
// any layout the trace reader knows, read as the classic per-trace fit reads them.
#include <string>
#include <vector>

#include "prepare/frame_time.h"
#include "curation/curation.h"
#include "kinetics/analysis.h"
#include "trace_io/trace_file.h"

namespace prepare {

struct TraceLoad {
    std::vector<kinetics::Trace> traces;  // every trace of every file that could be read, in input order
    std::vector<curation::Channels> intensities;  // the same traces' intensities (empty for FRET-only files)
    std::vector<std::string> errors;      // files that could not be read, each named with the reason
    std::vector<std::string> failed_files;  // the same files' paths, one per error
    std::vector<std::string> warnings;    // files read only in part, each named
    std::vector<TraceFrameTime> frame_times;  // one per trace, as the reader found it
    std::vector<std::string> files;       // one per trace: the file it came from
};

TraceLoad read_traces(const std::vector<std::string>& files, const trace_io::ReadOptions& options);

}  // namespace prepare
