/*
 * Turns curation results into the rows of a selection table, then applies those rows to traces.
 * Rows come from the intensities, can be kept, dropped or cut by hand, and are merged back into a
 * table by canonical id. The kept rows then cut the whole traces to their frames, and a summary
 * counts what was kept and why the rest was not. Frame ranges include both ends, so a last frame
 * below the first means an empty range.
 */
#include "curation/trace_selection.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace curation {

SelectionRow trace_row(const std::string& id, const Channels& intensities, int frames) {
    // Without donor intensities there is nothing to curate, so the row spans the whole trace under
    // its own reason. A trace with no frames either still goes through curate.
    if (intensities.donor.empty() && frames > 0) {
        SelectionRow row;
        row.id = id;
        row.reason = kFretOnlyReason;
        row.last = frames - 1;
        return row;
    }
    return selection_row(id, curate(intensities));
}

// The three vectors run in parallel, and the rows come back in the order of ids whichever way each
// one was made.
std::vector<SelectionRow> recording_rows(const std::vector<std::string>& ids, const std::vector<Channels>& intensities,
                                         const std::vector<int>& frames) {
    std::vector<SelectionRow> rows(ids.size());
    std::vector<Channels> curated;
    std::vector<std::size_t> at;  // index of each curated trace among ids
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (intensities[k].donor.empty() && frames[k] > 0) {
            rows[k] = trace_row(ids[k], intensities[k], frames[k]);
            continue;
        }
        curated.push_back(intensities[k]);
        at.push_back(k);
    }
    // The traces are curated in one call because the recording's dark level is judged across them.
    // Result j belongs to ids[at[j]]: if only trace 1 of three lacks intensities, at is {0, 2}.
    const std::vector<TraceCuration> results = curate_recording(curated);
    for (std::size_t j = 0; j < at.size(); ++j) rows[at[j]] = selection_row(ids[at[j]], results[j]);
    return rows;
}

std::string canonical_trace_id(const std::string& id) {
    const std::size_t hash = id.find('#');
    const std::string file = id.substr(0, hash);
    std::error_code ec;
    // The error code overload does not throw on a file system error; the path is then used as
    // written. Only the part before '#' is a path, so the suffix goes back unchanged.
    const std::filesystem::path path = std::filesystem::weakly_canonical(file, ec);
    return (ec ? file : path.string()) + (hash == std::string::npos ? "" : id.substr(hash));
}

kinetics::Trace cut_trace(const kinetics::Trace& whole, const SelectionRow& row) {
    const int frames = static_cast<int>(whole.fret.size());
    const int first = std::clamp(row.first, 0, frames);
    // The lower bound is first, so the range can't turn negative: a row with first 0 and last -1
    // gives end 0 and an empty trace.
    const int end = std::clamp(row.last + 1, first, frames);
    kinetics::Trace cut;
    cut.id = whole.id;
    cut.fret.assign(whole.fret.begin() + first, whole.fret.begin() + end);
    if (!whole.photons.empty()) cut.photons.assign(whole.photons.begin() + first, whole.photons.begin() + end);
    bool any = false;
    std::vector<unsigned char> unobserved(cut.fret.size(), 0);
    // Blinks count frames of the whole trace, the flags those of the cut: with first 10, a blink
    // 12-14 sets flags 2 to 4. Parts outside the cut are skipped.
    for (const FrameSpan& blink : row.blinks)
        for (int f = std::max(blink.first, first); f <= blink.last && f < end; ++f) unobserved[f - first] = 1, any = true;
    if (any) cut.unobserved = std::move(unobserved);
    return cut;
}

std::vector<kinetics::Trace> selected_traces(const std::vector<kinetics::Trace>& whole,
                                             const std::vector<SelectionRow>& rows) {
    std::vector<kinetics::Trace> traces;
    // Rows and traces are paired by position, not by id, so both must be in the same order.
    for (std::size_t k = 0; k < rows.size() && k < whole.size(); ++k)
        if (rows[k].kept) traces.push_back(cut_trace(whole[k], rows[k]));
    return traces;
}

std::string reason_words(const std::string& reason) {
    for (Verdict v : {Verdict::Kept, Verdict::TooShort, Verdict::NoAcceptor, Verdict::SeveralSteps, Verdict::LowSignal})
        if (reason == verdict_code(v)) return verdict_words(v);
    // A reason that is no verdict code, such as one set by hand, is shown as it stands.
    return reason;
}

std::string why_not_kept(const SelectionRow& row) {
    // A row the user set to "no" in a table still carries curation's verdict "kept".
    if (row.reason.empty() || row.reason == "-" || row.reason == verdict_code(Verdict::Kept))
        return "kept set to no in the selection table";
    return reason_words(row.reason);
}

kinetics::SelectionSummary summarise_selection(const std::vector<SelectionRow>& rows, const std::string& method) {
    kinetics::SelectionSummary summary;
    summary.method = method;
    summary.traces = static_cast<int>(rows.size());
    std::vector<double> gammas;
    for (const SelectionRow& row : rows) {
        if (row.kept) {
            ++summary.kept;
            if (row.note.rfind(kDarkUnresolvedNote, 0) == 0) ++summary.dark_unresolved;
            // An unmeasured gamma is NaN, which would also break the ordering that the sort below
            // relies on.
            if (std::isfinite(row.gamma)) gammas.push_back(row.gamma);
            for (const FrameSpan& blink : row.blinks) {
                // Only the part of a blink inside the used range counts: blink 12-14 in a row
                // starting at 13 adds 2 frames.
                const int from = std::max(blink.first, row.first), to = std::min(blink.last, row.last);
                if (to >= from) summary.blink_frames += to - from + 1;
            }
            continue;
        }
        // A linear search keeps the reasons in order of first appearance.
        auto same = std::find_if(summary.dropped.begin(), summary.dropped.end(),
                                 [&](const auto& entry) { return entry.first == why_not_kept(row); });
        if (same == summary.dropped.end()) summary.dropped.emplace_back(why_not_kept(row), 1);
        else ++same->second;
    }
    if (!gammas.empty()) {
        std::sort(gammas.begin(), gammas.end());
        // Nearest rank, without interpolation: of five sorted values, 0.1, 0.5 and 0.9 pick
        // indices 0, 2 and 4; of four, the median is the upper middle one.
        auto at = [&](double q) { return gammas[static_cast<std::size_t>(q * (gammas.size() - 1) + 0.5)]; };
        summary.gamma_measured = static_cast<int>(gammas.size());
        summary.gamma_median = at(0.5);
        summary.gamma_low = at(0.1);
        summary.gamma_high = at(0.9);
    }
    return summary;
}

SelectionRow kept_by_hand(SelectionRow row, int frames) {
    if (row.kept) return row;
    row.kept = true;
    row.reason = kKeptByHand;
    // A range that is empty or doesn't fit the trace is replaced by the whole trace; a usable one
    // survives, so dropping a row and keeping it again restores its cut.
    if (row.last < row.first || row.last >= frames || row.first < 0) {
        row.first = 0;
        row.last = frames - 1;
    }
    return row;
}

SelectionRow dropped_by_hand(SelectionRow row) {
    if (!row.kept) return row;
    row.kept = false;
    row.reason = kDroppedByHand;
    return row;
}

SelectionRow cut_by_hand(SelectionRow row, int first, int last, int frames) {
    // The inner max calls keep each upper bound from falling below its lower one, which std::clamp
    // requires. With 100 frames, a cut of 120-150 becomes 99-99.
    first = std::clamp(first, 0, std::max(0, frames - 1));
    last = std::clamp(last, first, std::max(first, frames - 1));
    if (first == row.first && last == row.last) return row;
    row.first = first;
    row.last = last;
    // A dropped row keeps its reason: the cut matters only once it is kept again.
    if (row.kept) row.reason = kCutByHand;
    return row;
}

std::vector<SelectionRow> merge_rows(std::vector<SelectionRow> table, const std::vector<SelectionRow>& changed) {
    std::map<std::string, std::size_t> at;  // canonical id -> row of the table
    // emplace leaves an existing key alone, so if the table holds an id twice, the first row is
    // the one replaced.
    for (std::size_t k = 0; k < table.size(); ++k) at.emplace(canonical_trace_id(table[k].id), k);
    for (const SelectionRow& row : changed) {
        const std::string id = canonical_trace_id(row.id);
        auto found = at.find(id);
        if (found != at.end()) {
            table[found->second] = row;
            continue;
        }
        // Registering the new row lets a later change with the same id replace it instead of
        // adding a second one.
        at.emplace(id, table.size());
        table.push_back(row);
    }
    // Line numbers from a file that was read no longer fit the merged table.
    for (SelectionRow& row : table) row.line = 0;
    return table;
}

}  // namespace curation
