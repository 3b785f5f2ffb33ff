/*
 * Decides between the photon-count and the Gaussian frame model by walking the intensities in
 * trace and frame order. The first value that cannot be a photon count ends the walk: an automatic
 * choice then settles on the Gaussian, while a request for counts becomes an error that says where
 * the value is. If the walk completes, the mean number of photons per frame decides, unless counts
 * were asked for. Converting the intensities to integer counts is a separate step that relies on
 * this walk having accepted every value.
 */
#include "prepare/emission_choice.h"

#include <climits>
#include <cmath>
#include <sstream>

namespace prepare {
namespace {

bool is_photon_count(double value) {
    // The upper bound is there because attach_photons casts these values to int, and a double
    // outside the range of int has no defined conversion. NaN and infinity are refused first.
    return std::isfinite(value) && value >= 0.0 && value <= INT_MAX && value == std::floor(value);
}

// The file of trace k, or the trace itself when it came as arrays.
const std::string& source_of(const TraceLoad& load, std::size_t k) {
    return load.files[k].empty() ? load.traces[k].id : load.files[k];
}

// Where frame `frame` of trace `k` is, in words: "line L" when the file can say, else the frame.
std::string frame_place(const TraceLoad& load, std::size_t k, std::size_t frame,
                        const trace_io::ReadOptions& read) {
    if (load.files[k].empty()) return "frame " + std::to_string(frame + 1);
    trace_io::ReadOptions with_lines = read;
    // Line numbers are asked for only here, so the file is read a second time when an error needs
    // one. If the trace is not found again by its id, or has no line for this frame, the frame
    // number counted from 1 is given instead.
    with_lines.frame_lines = true;
    const trace_io::TraceFile again = trace_io::read_trace_file(load.files[k], with_lines);
    for (const trace_io::Trace& t : again.traces)
        if (t.id == load.traces[k].id && frame < t.lines.size()) return "line " + std::to_string(t.lines[frame]);
    return "frame " + std::to_string(frame + 1) + " of " + load.traces[k].id;
}

}  // namespace

EmissionChoice choose_emission(const TraceLoad& load, const std::string& asked,
                               const trace_io::ReadOptions& read) {
    EmissionChoice choice;
    if (asked == "gaussian") {
        choice.source = "given (--emission gaussian)";
        return choice;
    }
    const bool forced = asked == "counts";
    double photons = 0.0, frames = 0.0;
    for (std::size_t k = 0; k < load.traces.size(); ++k) {
        const curation::Channels& c = load.intensities[k];
        // A trace with neither intensities nor FRET values passes this test and adds nothing to
        // the sums. On this return, as on the one for a bad value, emission keeps its Gaussian
        // default even when counts were asked for, so error has to be looked at first.
        if (c.donor.empty() && !load.traces[k].fret.empty()) {
            if (forced)
                choice.error = "--emission counts: " + source_of(load, k) + " holds FRET values, not photon counts";
            choice.source = "chosen automatically: some traces hold FRET values, not intensities";
            return choice;
        }
        for (std::size_t t = 0; t < c.donor.size(); ++t) {
            const bool donor_ok = is_photon_count(c.donor[t]);
            // The donor is tested first, so it is the one named when both values of a frame are
            // unfit.
            if (!donor_ok || !is_photon_count(c.acceptor[t])) {
                const double value = donor_ok ? c.acceptor[t] : c.donor[t];
                std::ostringstream what;
                what << (donor_ok ? "the acceptor value " : "the donor value ") << value
                     << (value < 0.0 ? " is negative" : " is not a whole number") << ": not a photon count";
                if (forced)
                    choice.error = "--emission counts: " + source_of(load, k) + ": " + frame_place(load, k, t, read) + ": " +
                                   what.str();
                choice.source = "chosen automatically: not every intensity is a whole number of photons";
                return choice;
            }
            photons += c.donor[t] + c.acceptor[t];
            frames += 1.0;
        }
    }
    // Two frames of 30 + 10 and 50 + 10 photons give 100 / 2 = 50, which is not below the limit,
    // so auto stays with the Gaussian. Without any frames the mean is 0 and auto takes counts.
    const double mean = frames > 0.0 ? photons / frames : 0.0;
    std::ostringstream why;
    why.precision(3);
    if (forced) {
        why << "given (--emission counts); " << mean << " photons per frame on average";
        choice.emission = kinetics::Emission::Counts;
    } else if (mean < kCountsMeanPhotons) {
        why << "chosen automatically: every intensity is a whole number of photons, " << mean
            << " per frame on average (below " << kCountsMeanPhotons << ")";
        choice.emission = kinetics::Emission::Counts;
    } else {
        why << "chosen automatically: the intensities are whole numbers but " << mean
            << " per frame on average (" << kCountsMeanPhotons << " or more: a Gaussian describes them)";
    }
    choice.source = why.str();
    return choice;
}

void attach_photons(TraceLoad& load) {
    for (std::size_t k = 0; k < load.traces.size(); ++k) {
        const curation::Channels& c = load.intensities[k];
        std::vector<kinetics::PhotonCount>& photons = load.traces[k].photons;
        photons.resize(c.donor.size());
        for (std::size_t t = 0; t < c.donor.size(); ++t) {
            const int donor = static_cast<int>(c.donor[t]), acceptor = static_cast<int>(c.acceptor[t]);
            // The acceptor count comes first and the total second: a donor of 30 and an acceptor
            // of 10 become {10, 40}.
            photons[t] = {acceptor, donor + acceptor};
        }
    }
}

}  // namespace prepare
