/*
 * Writes a simulated data set to a folder: a text file per trace, then truth.json with the model,
 * the settings and what each molecule did. With a bin above 1, a subfolder receives the same
 * traces summed over bins and a truth.json of its own. write_simulation drives this, passing each
 * trace to write_trace and binned_trace and keeping only its truth for write_truth at the end. A
 * trace's index ties its file name to its place in the traces array. write_simulation divides by
 * the bin without checking it, so validate_binning must have accepted the run beforehand.
 */
#include "simulate/simulation_files.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "minimise/atomic_file.h"

namespace simulate {
namespace {

// Numbers are written with std::to_chars, which is exact, locale-free and the same everywhere.
std::string number(double value) {
    // Without a format or precision, std::to_chars gives the shortest text that reads back as the
    // same double, which fits easily in 64 characters. It writes no terminator, so the string ends
    // at result.ptr.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The meaning of precision depends on the format: significant digits for general, digits after the
// point for fixed.
std::string number(double value, std::chars_format format, int precision) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

// JSON has no NaN or infinity, so these become null. realised_rates relies on this for states that
// were never visited.
std::string json_number(double value) { return std::isfinite(value) ? number(value) : "null"; }

// Counts pass through double as well, which is exact up to 2^53. Since the shortest form wins, a
// count of 100000 appears as 1e+05, still a valid JSON number.
template <typename T>
std::string json_row(const std::vector<T>& row) {
    std::string text = "[";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) text += ", ";
        text += json_number(static_cast<double>(row[i]));
    }
    return text + "]";
}

// Puts each row on its own line. indent must be as wide as the text before the opening bracket;
// the extra space then sets later rows under the first one.
template <typename T>
std::string json_matrix(const std::vector<std::vector<T>>& matrix, const std::string& indent) {
    std::string text = "[";
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        text += (i ? ",\n" + indent + " " : "") + json_row(matrix[i]);
    }
    return text + "]";
}

// Escapes quotes and backslashes only, so text must not contain newlines or other control
// characters, which JSON forbids inside a string.
std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The number of a name such as "trace0012.dat" (four digits or more), or -1 for any other name.
int trace_file_number(const std::string& name) {
    const std::string prefix = "trace", suffix = ".dat";
    // The length test comes first: it keeps the subtraction for the suffix from wrapping round and
    // ensures that at least four characters lie between prefix and suffix.
    if (name.size() < prefix.size() + 4 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Nine digits always fit a 32-bit int, so std::stoi cannot throw here.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
}

}  // namespace

// Indices count from 0 and file names from 1: index 0 gives trace0001.dat. The width of four is a
// minimum, so index 9999 gives trace10000.dat, which trace_file_number also recognises.
std::string trace_file_name(int index) {
    std::ostringstream name;
    name << "trace" << std::setw(4) << std::setfill('0') << index + 1 << ".dat";
    return name.str();
}

// whole_numbers writes the counts without decimals, otherwise they get three. Whether the fourth
// column appears depends only on trace.direct being filled, and it then needs one value per frame.
void write_trace(std::ostream& out, const SimulatedTrace& trace, bool whole_numbers) {
    const int decimals = whole_numbers ? 0 : 3;
    const bool direct = !trace.direct.empty();
    // A fourth column is not a plain trace: the names say which is which (a reader takes Iaa for
    // the acceptor under its own excitation), behind a comment sign that other tools skip.
    if (direct) out << "# time_s donor acceptor Iaa\n";
    for (std::size_t f = 0; f < trace.time.size(); ++f) {
        out << number(trace.time[f], std::chars_format::general, 9) << ' '
            << number(trace.donor[f], std::chars_format::fixed, decimals) << ' '
            << number(trace.acceptor[f], std::chars_format::fixed, decimals);
        if (direct) out << ' ' << number(trace.direct[f], std::chars_format::fixed, decimals);
        out << '\n';
    }
}

// The multiple is required because binned_trace drops leftover frames: 10 frames in bins of 3
// would lose the last one, while the copied truth would still count its time and jumps.
std::optional<std::string> validate_binning(const SimulationRun& run) {
    if (run.bin < 1) return "the bin must be 1 frame or more, not " + std::to_string(run.bin);
    if (run.bin == 1) return std::nullopt;
    if (run.options.frames % run.bin != 0)
        return "binning " + std::to_string(run.bin) + " frames into one needs a number of frames that is a multiple "
               "of it, not " + std::to_string(run.options.frames);
    // Only the frame count of a truth is converted for the binned copy. The frame numbers of
    // bleaching and blinks would still refer to the unbinned frames.
    if (run.options.bleach_lifetime > 0.0 || run.options.photophysics())
        return std::string("binning keeps whole traces: it cannot be combined with bleaching, blinking, FRET offsets "
                           "or donor-only, acceptor-only and double molecules");
    return std::nullopt;
}

std::string bin_folder(int bin) { return "bin" + std::to_string(bin); }

// Counts are summed, FRET is averaged, and each bin takes the time of its first frame. With a bin
// of 2, donor counts 3, 5, 4, 6 become 8, 10, and FRET values 0.2, 0.4 become 0.3. bin must be at
// least 1.
SimulatedTrace binned_trace(const SimulatedTrace& trace, int bin) {
    SimulatedTrace out;
    // Everything but the frame count carries over unchanged, since times in seconds and jumps do
    // not depend on the frame length.
    out.truth = trace.truth;
    const std::size_t frames = trace.time.size() / bin;
    out.truth.frames = static_cast<int>(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double donor = 0.0, acceptor = 0.0, direct = 0.0, fret = 0.0;
        for (int k = 0; k < bin; ++k) {
            donor += trace.donor[f * bin + k];
            acceptor += trace.acceptor[f * bin + k];
            // direct stays empty in the result when it is empty in the source, so write_trace
            // gives both files the same columns.
            if (!trace.direct.empty()) direct += trace.direct[f * bin + k];
            fret += trace.fret[f * bin + k];
        }
        out.time.push_back(trace.time[f * bin]);
        out.donor.push_back(donor);
        out.acceptor.push_back(acceptor);
        if (!trace.direct.empty()) out.direct.push_back(direct);
        out.fret.push_back(fret / bin);
    }
    return out;
}

// Estimates each rate as the jumps from i to j over the total time spent in i, pooled over the
// single molecules: 12 jumps in 4 s give 3 per second. Every truth of that kind must cover all the
// states.
std::vector<std::vector<double>> realised_rates(const std::vector<TraceTruth>& truths, int states) {
    std::vector<std::vector<double>> jumps(states, std::vector<double>(states, 0.0));
    std::vector<double> time(states, 0.0);
    for (const auto& truth : truths) {
        if (truth.kind != MoleculeKind::Single) continue;  // no FRET path to recover
        for (int i = 0; i < states; ++i) {
            time[i] += truth.time_in_state[i];
            for (int j = 0; j < states; ++j) jumps[i][j] += truth.transitions[i][j];
        }
    }
    std::vector<std::vector<double>> rates(states, std::vector<double>(states, 0.0));
    // A state with no time has no estimate, and NAN keeps that distinct from a measured rate of 0;
    // it reaches the JSON as null. The diagonal stays 0.
    for (int i = 0; i < states; ++i)
        for (int j = 0; j < states; ++j)
            if (i != j) rates[i][j] = time[i] > 0.0 ? jumps[i][j] / time[i] : NAN;
    return rates;
}

// Builds the JSON by hand, so each line must know whether another follows it. The photophysics and
// camera blocks are optional and come last in the settings, which is why the line before each one
// chooses its comma from the same conditions. A new field there has to keep that chain intact.
void write_truth(std::ostream& out, const SimulationRun& run, const std::vector<TraceTruth>& truths) {
    const auto& model = run.model;
    const auto& options = run.options;
    const int k = model.states();
    // validate_model allows either 0 or minus the exit rate on the diagonal. Clearing it in a copy
    // makes both spellings of a model give the same file.
    std::vector<std::vector<double>> rates = model.rates;
    for (int i = 0; i < k; ++i) rates[i][i] = 0.0;

    out << "{\n";
    out << "  \"generator\": \"sorvan simulate\",\n";
    out << "  \"seed\": " << run.seed << ",\n";
    out << "  \"model\": {\n";
    out << "    \"states\": " << k << ",\n";
    out << "    \"fret\": " << json_row(model.fret) << ",\n";
    out << "    \"rates\": " << json_matrix(rates, "             ") << ",\n";
    out << "    \"rate_unit\": \"s^-1\",\n";
    out << "    \"dt\": " << json_number(model.dt) << ",\n";
    out << "    \"equilibrium\": " << json_row(model.equilibrium()) << "\n";
    out << "  },\n";
    out << "  \"settings\": {\n";
    out << "    \"traces\": " << run.traces << ",\n";
    out << "    \"frames\": " << options.frames << ",\n";
    out << "    \"blur\": " << (options.blur ? "true" : "false") << ",\n";
    out << "    \"intensity\": " << json_number(options.intensity) << ",\n";
    out << "    \"intensity_spread\": " << json_number(options.intensity_spread) << ",\n";
    out << "    \"noise\": " << json_number(options.noise) << ",\n";
    out << "    \"shot_noise\": " << (options.shot_noise ? "true" : "false") << ",\n";
    out << "    \"background\": " << json_number(options.background) << ",\n";
    out << "    \"photon_counts\": " << (run.photon_counts ? "true" : "false") << ",\n";
    // write_simulation gives the coarse run a bin of 1 and a positive binned_from, so the truth in
    // the subfolder names its origin and not a further copy.
    if (run.bin > 1) out << "    \"binned_copy\": " << json_string(bin_folder(run.bin)) << ",\n";
    if (run.binned_from > 0) out << "    \"binned_from\": " << run.binned_from << ",\n";
    out << "    \"bleach_lifetime\": " << json_number(options.bleach_lifetime)
        << (options.photophysics() || options.camera() ? ",\n" : "\n");
    if (options.photophysics()) {
        out << "    \"acceptor_bleach_lifetime\": " << json_number(options.acceptor_bleach_lifetime) << ",\n";
        out << "    \"donor_bleach_lifetime\": " << json_number(options.donor_bleach_lifetime) << ",\n";
        out << "    \"blink_rate\": " << json_number(options.blink_rate) << ",\n";
        out << "    \"blink_return_rate\": " << json_number(options.blink_return_rate) << ",\n";
        out << "    \"fret_offset_sd\": " << json_number(options.fret_offset_sd) << (options.camera() ? ",\n" : "\n");
    }
    if (options.camera()) {
        out << "    \"gamma\": " << json_number(options.gamma) << ",\n";
        out << "    \"gamma_spread\": " << json_number(options.gamma_spread) << ",\n";
        out << "    \"leakage\": " << json_number(options.leakage) << ",\n";
        out << "    \"direct_excitation\": " << (options.direct_excitation ? "true" : "false") << ",\n";
        out << "    \"drift\": " << json_number(options.drift) << ",\n";
        out << "    \"emccd_gain\": " << json_number(options.emccd_gain) << ",\n";
        out << "    \"donor_only\": " << json_number(options.donor_only) << ",\n";
        out << "    \"acceptor_only\": " << json_number(options.acceptor_only) << ",\n";
        out << "    \"double\": " << json_number(options.double_molecule) << "\n";
    }
    out << "  },\n";
    // The notes are assembled from the same conditions as the fields, so they explain only what
    // this file contains.
    std::string notes = "States are numbered from 0 in every array; ";
    if (options.photophysics())
        notes += "transitions[i][j] counts jumps from state i to state j in the active part of a trace, before its "
                 "first bleaching (active_duration seconds), the part an analysis can recover; time_in_state is in "
                 "seconds. Frames are numbered from 0: a bleaching frame is the frame in which the dye bleached; "
                 "blinks are the acceptor's dark spells before the first bleaching, in seconds [start, end) and the "
                 "frames they touch.";
    else
        notes += "transitions[i][j] counts jumps from state i to state j within the frames written; time_in_state "
                 "is in seconds.";
    if (options.camera())
        notes += " Counts are normalised to the donor channel: donor I0 (1 - E), acceptor gamma I0 E + leakage "
                 "I0 (1 - E) with each molecule's intensity I0 and gamma; under its own excitation (the Iaa column) "
                 "the acceptor shows gamma I0 while it emits. The background of every channel rises linearly by "
                 "drift over settings.frames frames. molecule says what a spot holds: a single pair, a donor or an "
                 "acceptor alone, or a double, whose second pair is in second_molecule; pooled counts single pairs "
                 "only.";
    out << "  \"notes\": " << json_string(notes) << ",\n";

    // An event that did not happen is written as null, so the key is present for every molecule.
    auto optional_number = [](const auto& value) {
        return value ? json_number(static_cast<double>(*value)) : std::string("null");
    };
    // What one molecule did, from after its first line on; indent lines up with its opening brace.
    auto molecule_fields = [&](const TraceTruth& truth, const std::string& indent) {
        // Shared by a molecule and by the second pair of a double. The caller has already opened
        // the object and ended its line with a comma.
        if (options.photophysics()) {
            out << indent << "\"active_duration\": " << json_number(truth.active_duration)
                << ", \"fret_offset\": " << json_number(truth.fret_offset)
                << ", \"acceptor_bleach_time\": " << optional_number(truth.acceptor_bleach_time)
                << ", \"acceptor_bleach_frame\": " << optional_number(truth.acceptor_bleach_frame)
                << ", \"donor_bleach_time\": " << optional_number(truth.donor_bleach_time)
                << ", \"donor_bleach_frame\": " << optional_number(truth.donor_bleach_frame) << ",\n";
            out << indent << "\"blinks\": [";
            for (std::size_t b = 0; b < truth.blinks.size(); ++b) {
                const DarkSpell& spell = truth.blinks[b];
                out << (b ? ", " : "") << "{\"start\": " << json_number(spell.start)
                    << ", \"end\": " << json_number(spell.end) << ", \"first_frame\": " << spell.first_frame
                    << ", \"last_frame\": " << spell.last_frame << "}";
            }
            out << "],\n";
        }
        // The 15 spaces are the width of the key "transitions" with its quotes, colon and space.
        out << indent << "\"transitions\": " << json_matrix(truth.transitions, indent + std::string(15, ' ')) << ",\n";
        // Closes the object the caller opened but leaves the line open, because only the caller
        // knows whether a comma follows.
        out << indent << "\"time_in_state\": " << json_row(truth.time_in_state) << "}";
    };

    std::vector<std::vector<long>> total_jumps(k, std::vector<long>(k, 0));
    std::vector<double> total_time(k, 0.0);
    out << "  \"traces\": [\n";
    for (std::size_t t = 0; t < truths.size(); ++t) {
        const auto& truth = truths[t];
        // Uses the same filter as realised_rates, so the pooled jumps divided by the pooled times
        // reproduce the realised rates written beside them.
        if (truth.kind == MoleculeKind::Single)
            for (int i = 0; i < k; ++i) {
                total_time[i] += truth.time_in_state[i];
                for (int j = 0; j < k; ++j) total_jumps[i][j] += truth.transitions[i][j];
            }
        // The file name comes from the position in truths, so the vector must hold every trace in
        // order, without gaps.
        out << "    {\"file\": " << json_string(trace_file_name(static_cast<int>(t)))
            << ", \"frames\": " << truth.frames << ", \"duration\": " << json_number(truth.duration)
            << ", \"intensity\": " << json_number(truth.intensity)
            << ", \"bleach_time\": " << (truth.bleach_time ? json_number(*truth.bleach_time) : "null")
            << ", \"initial_state\": " << truth.initial_state << ",\n";
        if (options.camera()) {
            out << "     \"molecule\": " << json_string(molecule_kind_name(truth.kind))
                << ", \"gamma\": " << json_number(truth.gamma) << ",\n";
            // The loop writes nothing when there is no second pair.
            for (const TraceTruth& second : truth.second) {
                out << "     \"second_molecule\": {\"intensity\": " << json_number(second.intensity)
                    << ", \"gamma\": " << json_number(second.gamma)
                    << ", \"initial_state\": " << second.initial_state << ",\n";
                // The key starts at column 5 and takes 19 characters with its colon and space;
                // with the brace that makes 25, so the fields line up just inside it.
                molecule_fields(second, std::string(25, ' '));
                out << ",\n";
            }
        }
        molecule_fields(truth, "     ");
        // JSON allows no comma after the last element.
        out << (t + 1 < truths.size() ? "," : "") << "\n";
    }
    out << "  ],\n";
    out << "  \"pooled\": {\n";
    out << "    \"transitions\": " << json_matrix(total_jumps, "                   ") << ",\n";
    out << "    \"time_in_state\": " << json_row(total_time) << ",\n";
    out << "    \"realised_rates\": " << json_matrix(realised_rates(truths, k), "                      ")
        << "\n";
    out << "  }\n";
    out << "}\n";
}

// Stops at the first failure, with a message in log, and leaves the files already written in
// place. truths_out may be null and is filled only on success.
bool write_simulation(const std::string& dir, const SimulationRun& run, std::ostream& log,
                      std::vector<TraceTruth>* truths_out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // std::filesystem::create_directories also returns false for a folder that already exists, so
    // its result says little. The error code and the test for a directory decide instead.
    if (ec || !fs::is_directory(dir)) {
        log << "sorvan simulate: cannot create the folder " << dir << ": "
            << (ec ? ec.message() : "a file of that name is in the way") << "\n";
        return false;
    }

    // Trace files of an earlier, larger run would be taken for part of this one.
    int stale = 0;
    // Names that are not trace files give -1 and are passed over. With 10 traces, trace0010.dat
    // will be replaced and is not counted, but trace0011.dat is. Nothing is deleted, and a folder
    // that cannot be listed just ends the loop.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const int number = trace_file_number(entry.path().filename().string());
        if (number >= 0 && (number < 1 || number > run.traces)) ++stale;
    }
    if (stale > 0)
        log << "sorvan simulate: warning: " << dir << " holds " << stale
            << " other trace file(s) that this run does not write and truth.json does not describe\n";

    // The binned copy: the same molecules at frame time K dt, described by a truth of their own.
    const bool binned = run.bin > 1;
    const std::string bin_dir = (fs::path(dir) / bin_folder(run.bin)).string();
    // Restates the settings per bin, so that the second truth.json fits the summed counts. For a
    // bin of 4, the frame time, intensity, background and drift grow fourfold, the noise only
    // twofold, and 1000 frames become 250.
    SimulationRun coarse = run;
    coarse.model.dt = run.model.dt * run.bin;
    coarse.options.frames = run.options.frames / run.bin;
    coarse.options.intensity = run.options.intensity * run.bin;
    coarse.options.noise = run.options.noise * std::sqrt(static_cast<double>(run.bin));  // added in quadrature
    coarse.options.background = run.options.background * run.bin;
    coarse.options.drift = run.options.drift * run.bin;
    coarse.bin = 1;
    coarse.binned_from = run.bin;
    if (binned) {
        fs::create_directories(bin_dir, ec);
        if (ec || !fs::is_directory(bin_dir)) {
            log << "sorvan simulate: cannot create the folder " << bin_dir << ": "
                << (ec ? ec.message() : "a file of that name is in the way") << "\n";
            return false;
        }
    }

    std::vector<TraceTruth> truths;
    truths.reserve(run.traces);
    std::string error;
    // Reports a failed write in one place. body receives the output stream and produces the
    // content; error is filled by write_file_atomically.
    auto write = [&](const std::string& path, auto&& body) {
        if (minimise::write_file_atomically(path, body, error)) return true;
        log << "sorvan simulate: " << error << "\n";
        return false;
    };
    // Each trace is made from the seed and its own index and dropped after writing. Only the
    // truths build up, so memory does not grow with the counts of the whole run.
    for (int t = 0; t < run.traces; ++t) {
        const SimulatedTrace trace = simulate_trace(run.model, run.options, run.seed, static_cast<std::uint64_t>(t));
        const std::string path = (fs::path(dir) / trace_file_name(t)).string();
        if (!write(path, [&](std::ostream& out) { write_trace(out, trace, run.photon_counts); })) return false;
        if (binned) {
            // Sums the very trace just written instead of simulating again, so both files share
            // the same path and the same noise.
            const SimulatedTrace sum = binned_trace(trace, run.bin);
            const std::string bin_path = (fs::path(bin_dir) / trace_file_name(t)).string();
            if (!write(bin_path, [&](std::ostream& out) { write_trace(out, sum, run.photon_counts); })) return false;
        }
        truths.push_back(trace.truth);
    }
    // Comes after the loop because it needs the truths of all traces; a run that fails earlier
    // does not reach it.
    if (!write((fs::path(dir) / "truth.json").string(), [&](std::ostream& out) { write_truth(out, run, truths); }))
        return false;
    // Whole bins of a path: the binned traces cover the same time, so their truth is the same.
    if (binned) {
        // Works on a copy, since truths_out must receive the truths with their unbinned frame
        // counts.
        std::vector<TraceTruth> coarse_truths = truths;
        for (TraceTruth& truth : coarse_truths) truth.frames /= run.bin;
        if (!write((fs::path(bin_dir) / "truth.json").string(),
                   [&](std::ostream& out) { write_truth(out, coarse, coarse_truths); }))
            return false;
    }
    // The move has to stay last, because both truth files are written from this vector or a copy
    // of it.
    if (truths_out) *truths_out = std::move(truths);
    return true;
}

}  // namespace simulate
