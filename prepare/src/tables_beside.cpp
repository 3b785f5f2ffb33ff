/*
 * Finds, for each trace, its row in the selection table that lies in the same folder as the
 * trace's file. Each folder's table is looked for and read once, when the first trace from there
 * comes up, then searched by canonical id and, failing that, by file name. A trace without a table
 * or a row keeps an empty entry, which the caller fills by curation. An unreadable table or a
 * range beyond the trace ends the search with error set, and the rows are then incomplete.
 */
#include "prepare/tables_beside.h"

#include <filesystem>
#include <map>

#include "curation/trace_selection.h"

namespace prepare {
namespace {

// "dir/t.dat#2" -> "t.dat#2": the file name and the place of the trace in it. The place is "#K" or
// "#group/K"; a '#' elsewhere belongs to the file name.
std::string file_name_key(const std::string& id) {
    std::string file = id, place;
    const std::size_t hash = id.rfind('#');
    if (hash != std::string::npos && hash + 1 < id.size()) {
        const std::string tail = id.substr(hash + 1);
        const std::size_t slash = tail.find('/');
        const std::string number = slash == std::string::npos ? tail : tail.substr(slash + 1);
        // The place must end in digits alone, with one '/' at most. "dir#1/t.dat" therefore stays
        // a plain path, since "t.dat" is no number, while "a/b.h5#g/3" splits into "a/b.h5" and
        // "#g/3".
        const bool is_place = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
                              (slash == std::string::npos || tail.find('/', slash + 1) == std::string::npos);
        if (is_place) {
            // A group name holds no '/', so the file part ends at the '#' before it.
            file = id.substr(0, hash);
            place = id.substr(hash);
        }
    }
    // The place is split off first because filename() cuts at the last '/', which in "a/b.h5#g/3"
    // would leave only "3".
    return std::filesystem::path(file).filename().string() + place;
}

// What is known of one folder's table. The maps point into read.rows, so read must not be changed
// or copied elsewhere once they are filled.
struct FolderTable {
    bool present = false;
    std::map<std::string, const curation::SelectionRow*> by_id;    // canonical id
    std::map<std::string, const curation::SelectionRow*> by_name;  // file name key, only when unique
    curation::SelectionRead read;
    bool used = false;
};

}  // namespace

std::string table_beside(const std::string& trace_file) {
    const std::filesystem::path folder = std::filesystem::path(trace_file).parent_path();
    // A bare file name has no parent path; its table is then looked for in the working folder.
    return (folder.empty() ? std::filesystem::path(kSelectionFile) : folder / kSelectionFile).string();
}

BesideRows rows_beside(const TraceLoad& load) {
    std::vector<std::string> ids;
    std::vector<int> frames;
    for (const kinetics::Trace& trace : load.traces) {
        ids.push_back(trace.id);
        frames.push_back(static_cast<int>(trace.fret.size()));
    }
    return rows_beside(ids, load.files, frames);
}

// ids, files and frame_counts run in parallel, and result.rows has one entry for each id from the
// start.
BesideRows rows_beside(const std::vector<std::string>& ids, const std::vector<std::string>& files,
                       const std::vector<int>& frame_counts) {
    BesideRows result;
    result.rows.resize(ids.size());
    std::map<std::string, FolderTable> tables;  // by path
    std::vector<std::string> order;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (files[k].empty()) continue;  // a trace given as arrays sits in no folder
        const std::string path = table_beside(files[k]);
        auto met = tables.find(path);
        if (met == tables.end()) {
            // Filled in place after it is put into the map: map nodes do not move, so the row
            // pointers stay valid as other folders are added. A folder without a table is
            // remembered too, and not tested again.
            met = tables.emplace(path, FolderTable{}).first;
            FolderTable& table = met->second;
            std::error_code ec;
            table.present = std::filesystem::is_regular_file(path, ec);
            if (table.present) {
                table.read = curation::read_selection(path);
                if (!table.read.ok()) {
                    result.error = table.read.error;
                    return result;
                }
                // Names are counted first so that an ambiguous one is never used: rows "a/t.dat#1"
                // and "b/t.dat#1" both give "t.dat#1", count 2, and neither goes into by_name.
                std::map<std::string, int> name_count;
                for (const curation::SelectionRow& row : table.read.rows) ++name_count[file_name_key(row.id)];
                for (const curation::SelectionRow& row : table.read.rows) {
                    table.by_id[curation::canonical_trace_id(row.id)] = &row;
                    if (name_count[file_name_key(row.id)] == 1) table.by_name[file_name_key(row.id)] = &row;
                }
            }
            order.push_back(path);
        }
        FolderTable& table = met->second;
        if (!table.present) continue;
        const std::string& id = ids[k];
        const curation::SelectionRow* row = nullptr;
        // The exact trace wins; the file name serves for tables whose ids were written with
        // another folder path.
        if (auto found = table.by_id.find(curation::canonical_trace_id(id)); found != table.by_id.end())
            row = found->second;
        else if (auto named = table.by_name.find(file_name_key(id)); named != table.by_name.end())
            row = named->second;
        if (!row) continue;
        const int frames = frame_counts[k];
        if (row->kept && row->last >= frames) {
            result.error = path + ": line " + std::to_string(row->line) + ": last (" + std::to_string(row->last) +
                           ") is beyond the end of " + id + ", which has " + std::to_string(frames) +
                           " frames (numbered from 0)";
            return result;
        }
        curation::SelectionRow taken = *row;
        // Rows carry the id as given now, even when matched by file name alone.
        taken.id = id;
        result.rows[k] = std::move(taken);
        table.used = true;
    }
    // Goes by order, not by the map, so tables are named in the order the traces first met them,
    // and only if a row was taken.
    for (const std::string& path : order)
        if (tables[path].used) result.tables.push_back(path);
    return result;
}

}  // namespace prepare
