/*
 * Checks each in-memory trace, settles its FRET values and adds one entry to each of the four
 * per-trace lists of a TraceLoad, so index k means the same trace in all of them. The first trace
 * that fails a check ends the call with an empty load, dropping the traces already added.
 */
#include "prepare/array_load.h"

#include "engine/trace.h"

namespace prepare {

TraceLoad load_from_arrays(std::vector<ArrayTrace> traces, std::string& error) {
    TraceLoad load;
    error.clear();
    for (ArrayTrace& t : traces) {
        // One filled channel is enough to count as intensities, so a donor without an acceptor
        // fails the length check below instead of falling back to FRET values.
        const bool intensities = !t.donor.empty() || !t.acceptor.empty();
        if (intensities && t.donor.size() != t.acceptor.size()) {
            error = t.id + ": the donor has " + std::to_string(t.donor.size()) + " frames but the acceptor " +
                    std::to_string(t.acceptor.size());
            return {};
        }
        if (!t.acceptor_direct.empty() && t.acceptor_direct.size() != t.donor.size()) {
            error = t.id + ": acceptor_direct has " + std::to_string(t.acceptor_direct.size()) +
                    " frames but the donor and acceptor " + std::to_string(t.donor.size());
            return {};
        }
        if (!intensities && t.fret.empty()) {
            error = t.id + ": no frames (give donor and acceptor intensities, or FRET values)";
            return {};
        }
        std::vector<double> fret;
        if (intensities) {
            // As the readers compute it, with the fit's clamps.
            fret.resize(t.donor.size());
            for (std::size_t f = 0; f < fret.size(); ++f) fret[f] = engine::fret_ratio(t.donor[f], t.acceptor[f]);
        } else {
            fret = std::move(t.fret);
        }
        load.files.push_back(t.file);
        // The id is copied here because it is moved away two statements later.
        load.frame_times.push_back({t.id, t.dt, t.dt_from_file, t.time_note, 0.0});
        load.intensities.push_back({std::move(t.donor), std::move(t.acceptor), std::move(t.acceptor_direct)});
        load.traces.push_back({std::move(t.id), std::move(fret), {}, {}});
    }
    return load;
}

}  // namespace prepare
