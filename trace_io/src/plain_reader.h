#pragma once
// Plain three-column files: numbers taken three at a time (time, donor, acceptor), read exactly by
// engine::read_trace's rules and clamps, every point of them (no point limit).

#include <string_view>

#include "trace_io/trace_file.h"

namespace trace_io::detail {

// Fills trace (id left alone) with the points engine::read_trace finds in the same bytes. Zero
// points is a valid outcome here; the caller decides whether that is an error.
// With lines, Trace::lines gets the line of each point when every token is a plain number (else
// it stays empty).
void read_plain(std::string_view bytes, Trace& trace, bool lines = false);

}  // namespace trace_io::detail
