#pragma once
// selection.tsv: one row per trace saying whether it is analysed and which of its frames. Written
// by curation, edited by hand or in the window, read back to fit exactly what it keeps.
//
//   # comment lines
//   id  kept  reason  first  last  acceptor_bleach  donor_bleach  blinks  signal_to_noise  gamma  note
//
// Fields are separated by one tab (ids are file names and may hold spaces). Frames are numbered
// from 0; first..last is the part used, both included; a bleaching frame is the first frame of the
// bleached part; blinks are spans such as 12-14,80-80 (or -), marked inside the part used, not cut.
// "-" stands for a value that does not exist. kept is yes or no (any case: a spreadsheet writes Yes).
// gamma is the acceptor-over-donor detection ratio curation measured (- when it took 1), note what
// else curation has to say about the trace in words. Tables of the first nine columns only, as
// earlier versions wrote them, are read too.

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "curation/curation.h"

namespace curation {

struct SelectionRow {
    std::string id;
    bool kept = true;
    std::string reason;  // a verdict code, or the user's own words (no tab)
    int first = 0;
    int last = -1;
    std::optional<int> acceptor_bleach;
    std::optional<int> donor_bleach;
    std::vector<FrameSpan> blinks;
    double signal_to_noise = std::numeric_limits<double>::quiet_NaN();  // NaN: not measured
    double gamma = std::numeric_limits<double>::quiet_NaN();            // NaN: not measured (1 used)
    std::string note;                                                   // empty: none (no tab)
    int line = 0;  // line of the file it was read from; 0 when not read from a file
};

// The note of a trace with dark-looking stretches that could not be told from its lowest FRET level.
inline constexpr const char* kDarkUnresolvedNote =
    "short dark-looking stretches not marked: without an acceptor-excitation channel they cannot be told from "
    "the lowest FRET level";

// The row of a curated trace of the given id.
SelectionRow selection_row(const std::string& id, const TraceCuration& curation);

// The whole file: comment, header and one line per row.
// about: lines on where the table came from (program, time, command), written as '#' comments after
// the description; they are skipped when the table is read.
std::string selection_text(const std::vector<SelectionRow>& rows, const std::vector<std::string>& about = {});

struct SelectionRead {
    std::vector<SelectionRow> rows;
    std::string error;  // "<file>: line <n>: <problem>"; empty when read
    bool ok() const { return error.empty(); }
};

// Reads a table; name is used in errors. Blank and '#' lines are skipped, a header row is allowed.
// Every row is checked whole: 9 fields, kept yes or no, 0 <= first <= last for a kept row, frames
// that are whole numbers >= 0, blinks as spans, an id given once.
SelectionRead parse_selection(std::string_view text, const std::string& name);
SelectionRead read_selection(const std::string& path);

}  // namespace curation
