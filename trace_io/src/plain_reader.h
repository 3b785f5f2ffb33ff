#pragma once
// Plain three-column files: numbers taken three at a time (time, donor, acceptor), by the rules of
// engine/plain_text.h that the classic fit's engine::read_trace follows too, every point of them
// (no point limit).

#include <string>
#include <string_view>

#include "trace_io/trace_file.h"

namespace trace_io::detail {

// Fills trace (id left alone) with the points engine::read_trace finds in the same bytes, and
// returns what engine::read_trace gives as its fault: empty when the bytes are a sound plain
// trace, else "line N...: what was found", and then no points. Zero points without a fault (no
// number at all) is a valid outcome here; the caller decides whether that is an error.
// With lines, Trace::lines gets the line each point starts on.
std::string read_plain(std::string_view bytes, Trace& trace, bool lines = false);

}  // namespace trace_io::detail
