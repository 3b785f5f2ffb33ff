/*
 * Turns a table's header cell into a role, a trace number, a time unit and a bare name. The text
 * is lowered and trimmed, loses leading comment marks, then its unit, and only what remains is
 * looked up. The order matters: the lookups compare whole lower-case names and would miss one that
 * still carried a mark or a unit. A name no lookup knows keeps the Unknown role, with its reduced
 * text in base.
 */
#include "column_names.h"

#include <algorithm>
#include <cctype>

namespace trace_io::detail {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string trimmed(std::string text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

// Zero means no time unit, so brackets such as (a.u.) are cut from the name but leave
// seconds_per_unit at 0.
double seconds_per(const std::string& unit) {
    if (unit == "s" || unit == "sec" || unit == "second" || unit == "seconds") return 1.0;
    if (unit == "ms" || unit == "msec" || unit == "millisecond" || unit == "milliseconds") return 0.001;
    return 0.0;
}

bool one_of(const std::string& base, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return base == n; });
}

// "d2", "donor_2", "idd 2" -> (Donor, 2).
bool numbered(const std::string& base, std::initializer_list<const char*> prefixes, int& number) {
    for (const char* prefix : prefixes) {
        const std::string p(prefix);
        if (base.size() <= p.size() || base.compare(0, p.size(), p) != 0) continue;
        std::size_t i = p.size();
        if (base[i] == '_' || base[i] == ' ') ++i;
        // At most six digits are accepted, so std::stoi cannot overflow: d1234567 is not a
        // numbered column.
        if (i >= base.size() || i + 6 < base.size()) continue;
        if (!std::all_of(base.begin() + long(i), base.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        number = std::stoi(base.substr(i));
        // Trace numbers start at 1, so d0 gets no role.
        return number > 0;
    }
    return false;
}

}  // namespace

ColumnName describe_column(std::string_view name) {
    ColumnName column;
    std::string text = trimmed(lower(name));
    while (!text.empty() && std::string_view("%#@$&").find(text.front()) != std::string_view::npos)
        text = trimmed(text.substr(1));
    // A unit in brackets at the end: "t (s)", "idd (a.u.)", "time [ms]".
    if (!text.empty() && (text.back() == ')' || text.back() == ']')) {
        const char open = text.back() == ')' ? '(' : '[';
        const std::size_t at = text.rfind(open);
        // A name that is all brackets, such as (s), stays whole, since cutting it would leave an
        // empty base. For "t (s)" at is 2, and the unit is the one character from position 3.
        if (at != std::string::npos && at > 0) {
            column.seconds_per_unit = seconds_per(trimmed(text.substr(at + 1, text.size() - at - 2)));
            text = trimmed(text.substr(0, at));
        }
    }
    // ... or after an underscore: "time_ms", "t_s".
    for (const char* suffix : {"_ms", "_s"}) {
        const std::string s(suffix);
        // Only t and time lose the suffix; any other name ending in _s or _ms keeps it as part of
        // base.
        if (text.size() > s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0 &&
            one_of(text.substr(0, text.size() - s.size()), {"t", "time"})) {
            column.seconds_per_unit = seconds_per(s.substr(1));
            text = text.substr(0, text.size() - s.size());
        }
    }
    column.base = text;
    const std::string& b = column.base;
    // Whole names are tried first and numbered forms last, so fret_2 is taken by its fret_ prefix
    // and its number stays 0.
    if (one_of(b, {"t", "time"})) column.role = Role::Time;
    else if (one_of(b, {"frame", "frames", "frame number", "frame_number", "n", "#", "index"})) column.role = Role::Frame;
    else if (one_of(b, {"idd", "donor", "d", "i_dd", "dd"})) column.role = Role::Donor;
    else if (one_of(b, {"ida", "acceptor", "a", "i_da", "da"})) column.role = Role::Acceptor;
    else if (one_of(b, {"iaa", "i_aa", "aa"})) column.role = Role::AcceptorDirect;  // acceptor excited directly
    else if (one_of(b, {"e", "fret", "efret", "e_fret"}) || b.rfind("fret ", 0) == 0 || b.rfind("fret_", 0) == 0)
        column.role = Role::Fret;
    else if (one_of(b, {"id", "molecule", "mol", "trace", "molecule id", "trace id", "molecule_id", "trace_id"}))
        column.role = Role::Id;
    else if (numbered(b, {"donor", "idd", "d"}, column.number)) column.role = Role::Donor;
    else if (numbered(b, {"acceptor", "ida", "a"}, column.number)) column.role = Role::Acceptor;
    return column;
}

}  // namespace trace_io::detail
