/*
 * Makes one selection row for each loaded trace, in load order, in one of three ways: curation
 * from the intensities, the whole trace, or a table the user named. Later code pairs rows with
 * traces by position, so a trace that is dropped still gets a row, marked as not kept. Frame
 * numbers count from 0 and the last one is included.
 */
#include "prepare/selection_rows.h"

#include <map>

#include "curation/trace_selection.h"

namespace prepare {

// Ids, intensities and frame counts are handed over as parallel lists, entry k of each belonging
// to trace k.
std::vector<curation::SelectionRow> curated_rows(const TraceLoad& load) {
    std::vector<std::string> ids;
    std::vector<int> frames;
    for (const kinetics::Trace& trace : load.traces) {
        ids.push_back(trace.id);
        frames.push_back(static_cast<int>(trace.fret.size()));
    }
    return curation::recording_rows(ids, load.intensities, frames);
}

std::vector<curation::SelectionRow> whole_rows(const TraceLoad& load) {
    std::vector<curation::SelectionRow> rows;
    for (const kinetics::Trace& trace : load.traces) {
        curation::SelectionRow row;
        row.id = trace.id;
        row.reason = "every-frame";
        // The last frame is part of the range: 10 frames give 9, and a trace without frames gives
        // -1.
        row.last = static_cast<int>(trace.fret.size()) - 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Only unpacks the ids and frame counts; the overload below does the matching and needs no
// TraceLoad.
std::optional<std::string> table_rows(const curation::SelectionRead& table, const std::string& table_path,
                                      const TraceLoad& load, std::vector<curation::SelectionRow>& rows) {
    std::vector<std::string> ids;
    std::vector<int> frames;
    for (const kinetics::Trace& trace : load.traces) {
        ids.push_back(trace.id);
        frames.push_back(static_cast<int>(trace.fret.size()));
    }
    return table_rows(table, table_path, ids, frames, rows);
}

// Returns the problem in words, or nothing on success. The table is checked in full before rows is
// touched, so the caller's rows are unchanged after an error.
std::optional<std::string> table_rows(const curation::SelectionRead& table, const std::string& table_path,
                                      const std::vector<std::string>& ids, const std::vector<int>& frame_counts,
                                      std::vector<curation::SelectionRow>& rows) {
    std::map<std::string, std::size_t> given;  // canonical id -> index among the traces given
    for (std::size_t k = 0; k < ids.size(); ++k) given.emplace(curation::canonical_trace_id(ids[k]), k);
    std::vector<const curation::SelectionRow*> chosen(ids.size(), nullptr);
    for (const curation::SelectionRow& row : table.rows) {
        const std::string where = table_path + ": line " + std::to_string(row.line) + ": ";
        // Both sides go through canonical_trace_id, so the spelling in the table need not equal
        // the given id letter for letter.
        auto found = given.find(curation::canonical_trace_id(row.id));
        if (found == given.end())
            return where + "the trace " + row.id + " is not among the traces given";
        const int frames = frame_counts[found->second];
        // With 100 frames a last of 99 passes and 100 is refused. Rows that are not kept are not
        // checked, as their range selects nothing.
        if (row.kept && row.last >= frames)
            return where + "last (" + std::to_string(row.last) + ") is beyond the end of " + row.id + ", which has " +
                   std::to_string(frames) + " frames (numbered from 0)";
        // Points into table.rows, which outlives this use. A later row for the same trace replaces
        // an earlier one.
        chosen[found->second] = &row;
    }
    rows.clear();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (chosen[k]) {
            rows.push_back(*chosen[k]);
            // The given spelling replaces the table's, because left_out later compares row ids
            // with trace ids as plain strings.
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

}  // namespace prepare
