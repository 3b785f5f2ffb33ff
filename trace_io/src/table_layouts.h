#pragma once
// The traces of a text table: one trace from chosen columns, pairs of donor and acceptor columns,
// or stacked blocks of rows with one id per molecule. Which one, and which columns, is decided
// from the options, then the header's names, then the number of columns.

#include <string>
#include <vector>

#include "text_table.h"
#include "trace_io/trace_file.h"

namespace trace_io::detail {

// format is Auto, Columns, Pairs or Stacked (the caller has sent Plain files elsewhere). Sets
// chosen to the layout read. Throws Refusal when the columns cannot be told apart or do not exist.
std::vector<Trace> traces_from_table(const TextTable& table, const ReadOptions& options, Format format,
                                     const std::string& name, Format& chosen);

}  // namespace trace_io::detail
