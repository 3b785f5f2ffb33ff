/*
 * Turns a table of numbers into traces, after working out which columns hold what.
 * traces_from_table settles the layout from the requested format, the column options, the header
 * names and, failing those, the numbers themselves, then calls one_trace, pairs or stacked. These
 * three look columns up through Columns, where the user's choice comes before the header and the
 * header before the position. They then fill each trace through the same helpers for intensities,
 * time and line numbers. A table that stays ambiguous is refused with a list of its columns.
 */
#include "table_layouts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

#include "column_names.h"
#include "engine/trace.h"
#include "refusal.h"
#include "time_axis.h"

namespace trace_io::detail {

namespace {

// Stands for "no such column", and as the end of a row range for "up to the last row".
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The lambda takes unsigned char because tolower is undefined for negative char values, which
// bytes above 127 can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The header's names with their descriptions, index for index; described is empty when the table
// has no names. It holds a reference, so the table must outlive it.
struct Columns {
    const TextTable& table;
    std::vector<ColumnName> described;

    explicit Columns(const TextTable& t) : table(t) {
        for (const std::string& name : t.names) described.push_back(describe_column(name));
    }

    std::string listing() const {
        std::string text;
        for (std::size_t c = 0; c < table.names.size(); ++c)
            text += (c ? ", " : "") + std::to_string(c + 1) + " \"" + table.names[c] + "\"";
        return text.empty() ? "no column names" : "columns " + text;
    }

    // A column named by --<option> as a number from 1, or a name as in the header (case ignored).
    std::size_t chosen(const std::string& choice, const char* option) const {
        if (choice.empty()) return kNone;
        if (std::all_of(choice.begin(), choice.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            // More than nine digits become 0 and are refused as out of range, so stoul cannot
            // overflow. A choice made up of digits is always taken as a position, even if a header
            // has that name.
            const unsigned long number = choice.size() > 9 ? 0 : std::stoul(choice);
            if (number < 1 || number > table.columns)
                refuse(std::string(option) + " " + choice + ": the table has " + std::to_string(table.columns) +
                       " columns (counted from 1)");
            return number - 1;
        }
        const std::string wanted = lower(choice);
        // The leftmost match wins, by the full header name or by the base name that
        // describe_column found in it.
        for (std::size_t c = 0; c < table.names.size(); ++c)
            if (lower(table.names[c]) == wanted || described[c].base == wanted) return c;
        refuse(std::string(option) + " \"" + choice + "\": no such column (" + listing() + ")");
    }

    // The one column of a role without a number; kNone when none or several.
    std::size_t single(Role role) const {
        std::size_t found = kNone;
        for (std::size_t c = 0; c < described.size(); ++c) {
            // Numbered columns belong to pairs and are skipped: with donors numbered 1 and 2 and
            // no plain donor, the answer is kNone.
            if (described[c].role != role || described[c].number != 0) continue;
            if (found != kNone) return kNone;
            found = c;
        }
        return found;
    }

    // A column without a header name gives 0.0, the value for a unit not known from the header.
    double seconds_per_unit(std::size_t column) const {
        return column < described.size() ? described[column].seconds_per_unit : 0.0;
    }
};

// Copies the rows [first, end) of one column; first must not be beyond end, since their difference
// sets the reserved size.
std::vector<double> column_of(const TextTable& table, std::size_t column, std::size_t first = 0,
                              std::size_t end = kNone) {
    if (end == kNone) end = table.rows();
    std::vector<double> values;
    values.reserve(end - first);
    for (std::size_t r = first; r < end; ++r) values.push_back(table.at(r, column));
    return values;
}

// Time from a column: its unit from the header, the user or its step (see time_axis.h).
void set_time(Trace& trace, const Columns& cols, std::size_t column, const ReadOptions& options,
              std::size_t first = 0, std::size_t end = kNone) {
    if (column == kNone) return set_no_time_axis(trace, options);
    // The label is for messages: the header name if there is one, else the position counted from
    // 1.
    const std::string label = column < cols.table.names.size()
                                  ? "column \"" + cols.table.names[column] + "\""
                                  : "column " + std::to_string(column + 1);
    set_time_axis(trace, column_of(cols.table, column, first, end), cols.seconds_per_unit(column), options, label);
}

void set_intensities(Trace& trace, std::vector<double> donor, std::vector<double> acceptor) {
    // The ratios come first because the two vectors are moved from afterwards. Both must have the
    // same length, as the donor's length drives the loop.
    trace.fret.resize(donor.size());
    for (std::size_t t = 0; t < donor.size(); ++t) trace.fret[t] = engine::fret_ratio(donor[t], acceptor[t]);
    trace.donor = std::move(donor);
    trace.acceptor = std::move(acceptor);
}

// The file lines of rows [first, end) when the caller asked for them.
void set_lines(Trace& trace, const TextTable& table, const ReadOptions& options, std::size_t first = 0,
               std::size_t end = kNone) {
    if (!options.frame_lines) return;
    if (end == kNone) end = table.rows();
    trace.lines.assign(table.lines.begin() + first, table.lines.begin() + end);
}

// A single trace keeps the plain name; of several, the first is "name#1".
std::string trace_id(const std::string& name, std::size_t index, std::size_t count) {
    return count == 1 ? name : name + "#" + std::to_string(index + 1);
}

// One trace: time (optional), donor and acceptor, or FRET only.
std::vector<Trace> one_trace(const Columns& cols, const ReadOptions& options, const std::string& name) {
    const TextTable& table = cols.table;
    std::size_t time = cols.chosen(options.time_col, "--time-col");
    std::size_t donor = cols.chosen(options.donor_col, "--donor-col");
    std::size_t acceptor = cols.chosen(options.acceptor_col, "--acceptor-col");
    std::size_t fret = cols.chosen(options.fret_col, "--fret-col");
    // After this check, a fret column chosen by option means that no donor or acceptor was chosen.
    if (fret != kNone && (donor != kNone || acceptor != kNone))
        refuse("--fret-col reads a FRET-only table; it cannot be combined with --donor-col or --acceptor-col");
    // With only --donor-col 3 given, the acceptor must come from a single acceptor name in the
    // header; it is not guessed from the position.
    if ((donor == kNone) != (acceptor == kNone) && fret == kNone) {
        // One named: the other from the header, else refuse.
        if (donor == kNone) donor = cols.single(Role::Donor);
        if (acceptor == kNone) acceptor = cols.single(Role::Acceptor);
        if (donor == kNone || acceptor == kNone)
            refuse("--donor-col and --acceptor-col go together (" + cols.listing() + ")");
    }
    // The header is asked for intensities first and for FRET only if the pair is incomplete. One
    // half of a pair is dropped, so that it does not mix with the guess by position below.
    if (donor == kNone && fret == kNone) {
        donor = cols.single(Role::Donor);
        acceptor = cols.single(Role::Acceptor);
        if (donor == kNone || acceptor == kNone) {
            donor = acceptor = kNone;
            fret = cols.single(Role::Fret);
        }
    }
    // This has to come before the guess by position, which puts time in column 1 only if neither
    // the user nor the header named it.
    if (time == kNone) time = cols.single(Role::Time);
    if (donor == kNone && fret == kNone) {
        // Without names: time, donor, acceptor, or donor, acceptor.
        if (table.columns == 3) {
            if (time == kNone) time = 0;
            donor = 1, acceptor = 2;
        }
        else if (table.columns == 2) donor = 0, acceptor = 1;
        else
            refuse("cannot tell the donor and acceptor columns apart (" + cols.listing() + "; " +
                   std::to_string(table.columns) +
                   " columns); name them with --donor-col and --acceptor-col, or --fret-col");
    }
    Trace trace;
    trace.id = name;
    if (fret != kNone) {
        trace.fret_only = true;
        trace.fret = column_of(table, fret);
    } else {
        // Two options can name the same column, for example --donor-col 2 --acceptor-col 2.
        if (donor == acceptor) refuse("the donor and the acceptor are the same column");
        set_intensities(trace, column_of(table, donor), column_of(table, acceptor));
        // The direct acceptor signal is optional, and is left out if that column already serves as
        // donor or acceptor.
        if (const std::size_t direct = cols.single(Role::AcceptorDirect); direct != kNone && direct != donor && direct != acceptor)
            trace.acceptor_direct = column_of(table, direct);
    }
    set_time(trace, cols, time, options);
    set_lines(trace, table, options);
    std::vector<Trace> traces;
    traces.push_back(std::move(trace));
    return traces;
}

// D1 A1 D2 A2 ...: from numbered names, or by position after an optional leading column.
std::vector<Trace> pairs(const Columns& cols, const ReadOptions& options, const std::string& name) {
    const TextTable& table = cols.table;
    std::vector<std::pair<std::size_t, std::size_t>> pair_columns;
    std::size_t time = cols.chosen(options.time_col, "--time-col");
    // Keyed by the number in the name, so traces come out in number order: columns D2 A2 D1 A1
    // give pair 1 first.
    std::map<int, std::size_t> donors, acceptors;
    for (std::size_t c = 0; c < cols.described.size(); ++c) {
        const ColumnName& d = cols.described[c];
        if (d.number == 0) continue;
        (d.role == Role::Donor ? donors : acceptors)[d.number] = c;
    }
    // Once any column has a number, names alone decide and unnumbered columns are not paired by
    // position. The two loops check both directions, so a donor without an acceptor and an
    // acceptor without a donor are both refused.
    if (!donors.empty() || !acceptors.empty()) {
        for (const auto& [number, column] : donors) {
            const auto match = acceptors.find(number);
            if (match == acceptors.end())
                refuse("column \"" + table.names[column] + "\" has no acceptor column numbered " +
                       std::to_string(number));
            pair_columns.emplace_back(column, match->second);
        }
        for (const auto& [number, column] : acceptors)
            if (!donors.count(number))
                refuse("column \"" + table.names[column] + "\" has no donor column numbered " + std::to_string(number));
        if (time == kNone) time = cols.single(Role::Time);
    } else {
        if (table.columns < 2) refuse("one column is not pairs of donor and acceptor columns");
        // Five columns give first = 1 and the pairs (1, 2) and (3, 4), counted from 0; four
        // columns give (0, 1) and (2, 3).
        const std::size_t first = table.columns % 2;  // an odd count starts with a time or frame column
        if (first == 1 && time == kNone) time = 0;
        for (std::size_t c = first; c + 1 < table.columns; c += 2) pair_columns.emplace_back(c, c + 1);
    }
    std::vector<Trace> traces(pair_columns.size());
    for (std::size_t k = 0; k < pair_columns.size(); ++k) {
        traces[k].id = trace_id(name, k, pair_columns.size());
        set_intensities(traces[k], column_of(table, pair_columns[k].first), column_of(table, pair_columns[k].second));
        // The pairs were recorded side by side, so each trace gets the same time column and the
        // same lines.
        set_time(traces[k], cols, time, options);
        set_lines(traces[k], table, options);
    }
    return traces;
}

// [id donor acceptor ...] with the rows of one molecule together.
std::vector<Trace> stacked(const Columns& cols, const ReadOptions& options, const std::string& name) {
    const TextTable& table = cols.table;
    if (table.columns < 3) refuse("a stacked file needs at least three columns: id, donor, acceptor");
    std::size_t id = cols.single(Role::Id);
    std::size_t donor = cols.chosen(options.donor_col, "--donor-col");
    std::size_t acceptor = cols.chosen(options.acceptor_col, "--acceptor-col");
    if (donor == kNone) donor = cols.single(Role::Donor);
    if (acceptor == kNone) acceptor = cols.single(Role::Acceptor);
    // Without names: id, donor, acceptor in the first three columns.
    if (id == kNone) id = 0;
    // Each column still missing falls back to its own position, so a header that names only some
    // of them can be completed.
    if (donor == kNone) donor = 1;
    if (acceptor == kNone) acceptor = 2;
    // A fallback can land on a named column: a donor named in the first column collides with the
    // default id.
    if (id == donor || id == acceptor || donor == acceptor)
        refuse("the id, donor and acceptor columns must differ (" + cols.listing() + ")");
    std::vector<std::size_t> starts;  // first row of each molecule
    std::map<double, std::size_t> seen;  // id -> its block
    for (std::size_t r = 0; r < table.rows(); ++r) {
        // A block goes on while the id equals the one above. Ids 7 7 3 3 7 open blocks at rows 0
        // and 2; row 4 differs from the row above but 7 is already in seen, so the file is
        // refused.
        if (r > 0 && table.at(r, id) == table.at(r - 1, id)) continue;
        const auto [it, added] = seen.emplace(table.at(r, id), starts.size());
        if (!added) {
            char value[32];
            std::snprintf(value, sizeof value, "%g", table.at(r, id));
            refuse("line " + std::to_string(table.lines[r]) + ": id " + value + " appears again after line " +
                   std::to_string(table.lines[starts[it->second]]) +
                   " and other ids; a stacked file holds each molecule's rows together");
        }
        starts.push_back(r);
    }
    std::vector<Trace> traces(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // A block ends where the next one starts, and the last one at the end of the table. Starts
        // 0 and 2 in four rows give [0, 2) and [2, 4).
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : table.rows();
        traces[k].id = trace_id(name, k, starts.size());
        set_intensities(traces[k], column_of(table, donor, starts[k], end), column_of(table, acceptor, starts[k], end));
        set_no_time_axis(traces[k], options);
        set_lines(traces[k], table, options, starts[k], end);
    }
    return traces;
}

// One numbered donor or acceptor is enough to choose the pairs layout; pairs then refuses the
// table if a partner is missing.
bool has_named_pairs(const Columns& cols) {
    return std::any_of(cols.described.begin(), cols.described.end(), [](const ColumnName& c) {
        return c.number > 0 && (c.role == Role::Donor || c.role == Role::Acceptor);
    });
}

// A first column of whole numbers where some row repeats the id above: a time or frame column
// never does.
bool looks_stacked(const TextTable& table) {
    // Ids 1 1 2 count as stacked, 1 2 3 do not for lack of a repeat, and a single 1.5 rules it
    // out. A file with one row per molecule is therefore not recognised from its numbers.
    if (table.columns < 3) return false;
    bool repeats = false;
    for (std::size_t r = 0; r < table.rows(); ++r) {
        const double id = table.at(r, 0);
        if (id != std::floor(id)) return false;
        if (r > 0 && id == table.at(r - 1, 0)) repeats = true;
    }
    return repeats;
}

// Without names, a first column that rises evenly over three rows or more is a time (or frame)
// column. When the columns after it are not pairs (an odd count), the file is one molecule: time,
// donor, acceptor and one more column, a total or a FRET value, which must look like one (else the
// four columns stay two pairs, as they always were). Wider files are not guessed at.
bool is_one_timed_molecule(const Columns& cols) {
    const TextTable& table = cols.table;
    // Only even counts from 4 up go on, as they leave an odd number of columns after the first.
    // With five columns, pairs already takes the first as time.
    if (table.columns < 4 || (table.columns - 1) % 2 == 0 || table.rows() < 3 || !rises_evenly(column_of(table, 0)))
        return false;
    if (table.columns > 4)
        refuse("the first column rises evenly (time or frame numbers) and the " + std::to_string(table.columns - 1) +
               " columns after it are not donor/acceptor pairs; name the columns with --donor-col and "
               "--acceptor-col (" + cols.listing() + ")");
    // One reading must hold in every row; a column that is a total in some rows and a FRET value
    // in others fits neither. For donor 400 and acceptor 600 the total may be off by 0.001 * 1000
    // = 1, so 999.5 passes and 1002 does not. The floor of 1.0 keeps the tolerance from vanishing
    // near zero.
    bool total = true, fret = true;
    for (std::size_t r = 0; r < table.rows(); ++r) {
        const double d = table.at(r, 1), a = table.at(r, 2), x = table.at(r, 3);
        total = total && std::fabs(x - (d + a)) <= 1e-3 * std::max(1.0, std::fabs(d + a));
        fret = fret && x >= -1.0 && x <= 2.0;
    }
    return total || fret;
}

}  // namespace

// Detection runs only for Format::Auto; another format is taken as given. The layout used is
// reported through chosen, which is set before the reader runs.
std::vector<Trace> traces_from_table(const TextTable& table, const ReadOptions& options, Format format,
                                     const std::string& name, Format& chosen) {
    const Columns cols(table);
    const bool columns_named = !options.donor_col.empty() || !options.acceptor_col.empty() || !options.fret_col.empty();
    if (format == Format::Auto) {
        // The order of the tests is the order of trust: options, then plain names, then numbered
        // names, and last the numbers in the table. The tests on numbers can mistake one layout
        // for another, so they must not run before the names.
        const bool named_one = cols.single(Role::Donor) != kNone && cols.single(Role::Acceptor) != kNone;
        if (columns_named) format = Format::Columns;
        else if (named_one && cols.single(Role::Id) != kNone) format = Format::Stacked;
        else if (named_one || cols.single(Role::Fret) != kNone) format = Format::Columns;
        else if (has_named_pairs(cols)) format = Format::Pairs;
        else if (looks_stacked(table)) format = Format::Stacked;
        else if (table.columns <= 3) format = Format::Columns;
        else if (is_one_timed_molecule(cols)) {
            chosen = Format::Columns;
            // Four columns without names would be refused by one_trace, so the positions found are
            // handed over as if the user had typed them, in a copy because options is const.
            ReadOptions chosen_columns = options;
            chosen_columns.time_col = "1", chosen_columns.donor_col = "2", chosen_columns.acceptor_col = "3";
            return one_trace(cols, chosen_columns, name);
        }
        else format = Format::Pairs;
    }
    chosen = format;
    if (format == Format::Stacked) return stacked(cols, options, name);
    if (format == Format::Pairs) return pairs(cols, options, name);
    return one_trace(cols, options, name);
}

}  // namespace trace_io::detail
