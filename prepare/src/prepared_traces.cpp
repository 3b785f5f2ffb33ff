/*
 * Turns loaded traces into what a fit needs: a frame time, an emission model, one selection row
 * per trace and the selected traces. prepare_traces runs these steps in that order and returns at
 * the first one that fails, with usage_error set for wrong input or options and failure set when
 * nothing is left to fit. Callers look at both before they use the rest or call apply_to. After
 * the fit, left_out joins the traces dropped by selection with those the fit skipped.
 */
#include "prepare/prepared_traces.h"

#include <algorithm>

#include "curation/trace_selection.h"
#include "prepare/selection_rows.h"
#include "prepare/tables_beside.h"

namespace prepare {
namespace {

// Tested twice in prepare_traces: on the traces as loaded, and again after selection, which can
// shorten or drop them.
bool fittable(const kinetics::Trace& t) { return t.fret.size() >= 2; }

// The rows of the tables beside the traces where they name a trace, fresh curation elsewhere.
void rows_from_beside(const TraceLoad& load, Prepared& prepared) {
    BesideRows beside = rows_beside(load);
    // An unreadable or ill-fitting table stops the run instead of falling back to curation, so a
    // choice made by hand is not silently ignored.
    if (!beside.error.empty()) {
        prepared.usage_error = beside.error + " (the selection table beside the traces; mend it, or give --select "
                                              "curate to curate afresh without it)";
        return;
    }
    // All traces are curated in one call, even if the tables cover most of them, so that fresh[k]
    // lines up with load.traces[k].
    const std::vector<curation::SelectionRow> fresh = curated_rows(load);
    std::size_t from_table = 0;
    for (std::size_t k = 0; k < load.traces.size(); ++k) {
        if (beside.rows[k]) {
            prepared.rows.push_back(std::move(*beside.rows[k]));
            ++from_table;
        } else {
            prepared.rows.push_back(fresh[k]);
        }
    }
    prepared.tables = beside.tables;
    // True only when no row was curated here; write_used_selection then knows that the table on
    // disk already says everything.
    prepared.rows_as_tables_have_them = from_table == load.traces.size();
    if (from_table == 0) {
        prepared.method = "curated (bleaching and blinking found from the intensities; see selection.tsv)";
        return;
    }
    std::string names;
    for (const std::string& table : beside.tables) names += (names.empty() ? "" : ", ") + table;
    // With 10 traces of which the table names 7, curated is 3 and the method ends in "(7 traces;
    // the other 3, not in it, curated)". With all 10 named, the bracket is left out.
    const std::size_t curated = load.traces.size() - from_table;
    prepared.method = "from " + names + " beside the traces" +
                      (curated ? " (" + std::to_string(from_table) + " traces; the other " + std::to_string(curated) +
                                     ", not in it, curated)"
                               : "");
    prepared.notes.push_back("using the selection table " + names + " beside the traces for " +
                             std::to_string(from_table) + " of " + std::to_string(load.traces.size()) + " traces" +
                             (curated ? " (the others curated afresh)" : "") +
                             "; --select curate ignores it, --select none fits every frame");
}

}  // namespace

// Copies the choices together with the words on where they came from, so the options report the
// source of the values they use. Meant for a Prepared without usage_error or failure, as an early
// return leaves later members unset.
void Prepared::apply_to(kinetics::AnalysisOptions& options) const {
    options.fit.dt = frame_time.dt;
    options.dt_source = frame_time.source;
    options.fit.emission = emission.emission;
    options.emission_source = emission.source;
}

Prepared prepare_traces(TraceLoad& load, const Choices& choices, const trace_io::ReadOptions& read) {
    Prepared prepared;
    prepared.frame_time = choose_frame_time(load.frame_times, choices.dt, choices.force_dt);
    if (!prepared.frame_time.error.empty()) {
        prepared.usage_error = prepared.frame_time.error;
        return prepared;
    }
    // Assigned, not appended, so this has to come before any push_back onto warnings.
    prepared.warnings = prepared.frame_time.warnings;
    // Photon counts or a Gaussian on the FRET value; counts asked for on other values is a usage error.
    prepared.emission = choose_emission(load, choices.emission, read);
    if (!prepared.emission.error.empty()) {
        prepared.usage_error = prepared.emission.error;
        return prepared;
    }
    // Done on load itself, which is why it is not const, and before selected_traces draws on
    // load.traces.
    if (prepared.emission.emission == kinetics::Emission::Counts) attach_photons(load);
    if (std::none_of(load.traces.begin(), load.traces.end(), fittable)) {
        for (const kinetics::Trace& t : load.traces) prepared.warnings.push_back(t.id + ": skipped: fewer than 2 frames");
        prepared.failure = "no trace has 2 or more frames; nothing fitted";
        return prepared;
    }

    const std::string& select = choices.select;
    // No --select means tables beside the traces first and curation for the rest. The words
    // "curate" and "none" are taken as modes, and anything else as the path of a table.
    if (select.empty()) {
        rows_from_beside(load, prepared);
        if (!prepared.usage_error.empty()) return prepared;
    } else if (select == "curate") {
        prepared.rows = curated_rows(load);
        prepared.method = "curated (bleaching and blinking found from the intensities; see selection.tsv)";
    } else if (select == "none") {
        prepared.rows = whole_rows(load);
        prepared.method = "none (--select none: every frame of every trace)";
    } else {
        const curation::SelectionRead table = curation::read_selection(select);
        if (!table.ok()) {
            prepared.usage_error = "--select: " + table.error;
            return prepared;
        }
        // Stricter than the tables beside the traces: a row for a trace that was not given is an
        // error here, and a trace without a row is left out instead of curated.
        if (auto problem = table_rows(table, select, load, prepared.rows)) {
            prepared.usage_error = "--select: " + *problem + "; nothing fitted";
            return prepared;
        }
        prepared.method = "from " + select;
        prepared.tables = {select};
        // A row copied from the table carries its line number; one made up for a trace the table
        // lacks has none, and then the table alone does not tell the whole selection.
        prepared.rows_as_tables_have_them = std::all_of(prepared.rows.begin(), prepared.rows.end(),
                                                        [](const curation::SelectionRow& r) { return r.line > 0; });
    }
    prepared.selected = curation::selected_traces(load.traces, prepared.rows);
    if (std::none_of(prepared.selected.begin(), prepared.selected.end(), fittable)) {
        // The reasons become warnings only when nothing can be fitted; otherwise left_out gives
        // them along with the fit's own skips.
        for (const curation::SelectionRow& row : prepared.rows)
            if (!row.kept) prepared.warnings.push_back(row.id + ": skipped: " + curation::why_not_kept(row));
        prepared.failure = "no trace kept with 2 or more frames; nothing fitted";
        // Curation finds bleaching steps in the intensities; a few photons per frame show none.
        const bool curated = select.empty() || select == "curate";
        if (prepared.emission.emission == kinetics::Emission::Counts && curated)
            prepared.failure_hints.push_back("photon counts of a few per frame hold no bleaching steps for curation "
                                             "to find: --select none fits every frame");
    }
    return prepared;
}

// Walks the rows once and keeps their order, so skipped_by_fit has to be in row order too. With
// rows a (kept), b (dropped) and c (kept), and a fit that skipped c, the result is b, then c.
std::vector<kinetics::SkippedTrace> left_out(const std::vector<curation::SelectionRow>& rows,
                                             const std::vector<kinetics::SkippedTrace>& skipped_by_fit) {
    std::vector<kinetics::SkippedTrace> skipped;
    std::size_t next = 0;  // next trace the fit skipped
    for (const curation::SelectionRow& row : rows) {
        if (!row.kept) skipped.push_back({row.id, curation::why_not_kept(row)});
        else if (next < skipped_by_fit.size() && skipped_by_fit[next].id == row.id)
            skipped.push_back(skipped_by_fit[next++]);
    }
    // Skips that matched no kept row in turn are put at the end, so none is lost from the report.
    for (; next < skipped_by_fit.size(); ++next) skipped.push_back(skipped_by_fit[next]);
    return skipped;
}

}  // namespace prepare
