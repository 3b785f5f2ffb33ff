#pragma once
// The checks and the splitting that the SMD reader does itself, apart from the HDF5 library, so
// that they can be tested and fuzzed on their own: the shape of data/raw against the bytes stored,
// and the traces of one group from its values.

#include <cstdint>
#include <string>
#include <vector>

#include "trace_io/trace_file.h"

namespace trace_io::detail {

struct SmdShape {
    std::uint64_t molecules = 0, frames = 0, colours = 0;
};

// Deflate cannot shrink data more than about 1032 to 1, so more values than that many times the
// stored bytes cannot be real: such a dataset is refused before anything is allocated.
inline constexpr std::uint64_t kMaxExpansion = 1032;

// dims of data/raw, the bytes it stores and the file's size. Throws Refusal (naming `where`)
// unless the shape is (molecules, frames, colours >= 2) and its doubles can come from those bytes.
SmdShape check_smd_shape(const std::vector<std::uint64_t>& dims, std::uint64_t stored_bytes,
                         std::uint64_t file_bytes, const std::string& where);

// Appends one trace per molecule (colour 0 donor, 1 acceptor) from values laid out molecule,
// frame, colour, with ids name#group/K. Throws Refusal at a value that is not finite.
void append_smd_traces(const std::vector<double>& values, const SmdShape& shape, const std::string& group,
                       const std::string& name, double dt, std::vector<Trace>& traces);

}  // namespace trace_io::detail
