#pragma once
// What a column's name says: its role (time, donor, FRET, ...), the trace number of a numbered
// donor or acceptor column (D2, acceptor_2), and the unit written after it ("t (s)", "time [ms]").

#include <string>
#include <string_view>

namespace trace_io::detail {

enum class Role { Unknown, Time, Frame, Donor, Acceptor, Fret, Id, AcceptorDirect };

struct ColumnName {
    Role role = Role::Unknown;
    int number = 0;            // 1 for "D1"; 0 when the name has no number
    double seconds_per_unit = 0.0;  // 1 for s, 0.001 for ms; 0 when no time unit is written
    std::string base;          // lower case, without comment marks and unit: "t", "idd", "fret e"
};

ColumnName describe_column(std::string_view name);

}  // namespace trace_io::detail
