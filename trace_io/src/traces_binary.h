#pragma once
// Binary .traces files, version 5 and later (little-endian): uint32 0, "TRCS", uint16 version,
// uint8 data type, uint8 channel count C, uint32 traces M, uint32 frames F, uint32 length of the
// channel names (joined by 0x1F); the time axis (F values); per channel M x F values with the
// trace varying fastest; then metadata, not read.

#include <string>
#include <string_view>
#include <vector>

#include "trace_io/trace_file.h"

namespace trace_io::detail {

// True when the bytes start like a .traces file of any version this reader knows about: the new
// layout's magic, whatever its version.
bool looks_like_traces(std::string_view bytes);

// Throws Refusal naming the byte offset of the first field that does not fit.
std::vector<Trace> read_traces_binary(std::string_view bytes, const ReadOptions& options, const std::string& name);

}  // namespace trace_io::detail
