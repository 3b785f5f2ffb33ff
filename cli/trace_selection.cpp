/*
 * Turns a choice of frames into the traces a kinetic fit is given. curated_rows, whole_rows and
 * table_rows each build one row per loaded trace, in load order. selected_traces then pairs
 * rows[k] with load.traces[k] by index alone, so rows must not be reordered or removed in between.
 * summarise_selection needs just the rows and counts them for a report. Spans in the rows include
 * both ends, while the cutting uses half-open ranges.
 */
#include "trace_selection.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace cli {
namespace {

constexpr const char* kFretOnly = "kept whole: FRET values only, no intensities to curate";

// The id of a trace as a path that names the same file from anywhere: "dir/../t.dat#2" and
// "/abs/t.dat#2" match. The "#K" suffix of a multi-trace file is kept as it is.
std::string canonical_id(const std::string& id) {
    // "t.dat#2" splits into "t.dat" and "#2"; without a '#', hash is npos and substr takes the
    // whole id.
    const std::size_t hash = id.find('#');
    const std::string file = id.substr(0, hash);
    std::error_code ec;
    // weakly_canonical also accepts a path whose tail does not exist; when it reports an error,
    // the file name as written becomes the key.
    const std::filesystem::path path = std::filesystem::weakly_canonical(file, ec);
    return (ec ? file : path.string()) + (hash == std::string::npos ? "" : id.substr(hash));
}

}  // namespace

std::string reason_words(const std::string& reason) {
    using curation::Verdict;
    // A new Verdict has to be added to this list, or its code is returned as it stands instead of
    // in words.
    for (Verdict v : {Verdict::Kept, Verdict::TooShort, Verdict::NoAcceptor, Verdict::SeveralSteps, Verdict::LowSignal})
        if (reason == curation::verdict_code(v)) return curation::verdict_words(v);
    return reason;
}

std::vector<curation::SelectionRow> curated_rows(const KineticsTraceLoad& load) {
    std::vector<curation::SelectionRow> rows;
    for (std::size_t k = 0; k < load.traces.size(); ++k) {
        const curation::Channels& channels = load.intensities[k];
        // load.intensities runs parallel to load.traces. A trace with neither donor nor FRET
        // values is not caught here and goes to curate.
        if (channels.donor.empty() && !load.traces[k].fret.empty()) {
            curation::SelectionRow row;
            row.id = load.traces[k].id;
            row.reason = kFretOnly;
            row.last = static_cast<int>(load.traces[k].fret.size()) - 1;
            rows.push_back(std::move(row));
            continue;
        }
        rows.push_back(curation::selection_row(load.traces[k].id, curation::curate(channels)));
    }
    return rows;
}

std::vector<curation::SelectionRow> whole_rows(const KineticsTraceLoad& load) {
    std::vector<curation::SelectionRow> rows;
    for (const kinetics::Trace& trace : load.traces) {
        curation::SelectionRow row;
        row.id = trace.id;
        row.reason = "every-frame";
        row.last = static_cast<int>(trace.fret.size()) - 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> table_rows(const curation::SelectionRead& table, const std::string& table_path,
                                      const KineticsTraceLoad& load, std::vector<curation::SelectionRow>& rows) {
    std::vector<std::string> ids;
    std::vector<int> frames;
    for (const kinetics::Trace& trace : load.traces) {
        ids.push_back(trace.id);
        frames.push_back(static_cast<int>(trace.fret.size()));
    }
    // Hands over to the overload below, which needs no more than the ids and frame counts.
    return table_rows(table, table_path, ids, frames, rows);
}

std::optional<std::string> table_rows(const curation::SelectionRead& table, const std::string& table_path,
                                      const std::vector<std::string>& ids, const std::vector<int>& frame_counts,
                                      std::vector<curation::SelectionRow>& rows) {
    std::map<std::string, std::size_t> given;  // canonical id -> index among the traces given
    for (std::size_t k = 0; k < ids.size(); ++k) given.emplace(canonical_id(ids[k]), k);
    std::vector<const curation::SelectionRow*> chosen(ids.size(), nullptr);
    for (const curation::SelectionRow& row : table.rows) {
        const std::string where = table_path + ": line " + std::to_string(row.line) + ": ";
        auto found = given.find(canonical_id(row.id));
        if (found == given.end())
            return where + "the trace " + row.id + " is not among the traces given";
        const int frames = frame_counts[found->second];
        // last is inclusive and counted from 0: with 100 frames 99 passes and 100 is refused. Rows
        // not kept skip the test, since their range is never cut.
        if (row.kept && row.last >= frames)
            return where + "last (" + std::to_string(row.last) + ") is beyond the end of " + row.id + ", which has " +
                   std::to_string(frames) + " frames (numbered from 0)";
        chosen[found->second] = &row;
    }
    // Cleared only after every table row has passed, so an error leaves the caller's rows
    // untouched. chosen points into table.rows, so rows must not be that same vector.
    rows.clear();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (chosen[k]) {
            rows.push_back(*chosen[k]);
            // The table may spell the path differently; the id as given is put back so the row
            // matches its loaded trace.
            rows.back().id = ids[k];
            continue;
        }
        curation::SelectionRow row;
        row.id = ids[k];
        row.kept = false;
        row.reason = "not in " + table_path;
        rows.push_back(std::move(row));
    }
    return std::nullopt;
}

std::vector<kinetics::Trace> selected_traces(const KineticsTraceLoad& load,
                                             const std::vector<curation::SelectionRow>& rows) {
    std::vector<kinetics::Trace> traces;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const curation::SelectionRow& row = rows[k];
        if (!row.kept) continue;
        const kinetics::Trace& whole = load.traces[k];
        const int frames = static_cast<int>(whole.fret.size());
        const int first = std::clamp(row.first, 0, frames);
        // The lower bound first keeps the range from turning negative. With 100 frames, a row
        // 10..119 gives end = clamp(120, 10, 100) = 100, so 90 frames; a row 0..-1 gives end = 0,
        // an empty trace.
        const int end = std::clamp(row.last + 1, first, frames);
        kinetics::Trace cut;
        cut.id = whole.id;
        cut.fret.assign(whole.fret.begin() + first, whole.fret.begin() + end);
        if (!whole.photons.empty()) cut.photons.assign(whole.photons.begin() + first, whole.photons.begin() + end);
        bool any = false;
        std::vector<unsigned char> unobserved(cut.fret.size(), 0);
        // Blinks are numbered in the whole trace, the flags from the start of the cut. With first
        // = 10 and end = 100, a blink 8-12 sets flags 0 to 2.
        for (const curation::FrameSpan& blink : row.blinks)
            for (int f = std::max(blink.first, first); f <= blink.last && f < end; ++f) unobserved[f - first] = 1, any = true;
        // Left empty when no blink frame falls inside the cut.
        if (any) cut.unobserved = std::move(unobserved);
        traces.push_back(std::move(cut));
    }
    return traces;
}

kinetics::SelectionSummary summarise_selection(const std::vector<curation::SelectionRow>& rows,
                                               const std::string& method) {
    kinetics::SelectionSummary summary;
    summary.method = method;
    summary.traces = static_cast<int>(rows.size());
    for (const curation::SelectionRow& row : rows) {
        if (row.kept) {
            ++summary.kept;
            for (const curation::FrameSpan& blink : row.blinks) {
                // Only the overlap with the part used counts: for a part 10..50, a blink 48-55
                // adds 3 frames, and one wholly outside gives to < from and adds none.
                const int from = std::max(blink.first, row.first), to = std::min(blink.last, row.last);
                if (to >= from) summary.blink_frames += to - from + 1;
            }
            continue;
        }
        // Compared in words, so a verdict code and the same reason already written out share one
        // count; entries stay in order of first appearance.
        auto same = std::find_if(summary.dropped.begin(), summary.dropped.end(),
                                 [&](const auto& entry) { return entry.first == reason_words(row.reason); });
        if (same == summary.dropped.end()) summary.dropped.emplace_back(reason_words(row.reason), 1);
        else ++same->second;
    }
    return summary;
}

}  // namespace cli
