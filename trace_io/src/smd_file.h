#pragma once
// SMD in HDF5: top-level groups (any name) with the attribute format = "SMD", each holding
// data/raw of shape (molecules, frames, colours), colour 0 the donor and 1 the acceptor.

#include <string>
#include <string_view>
#include <vector>

#include "trace_io/trace_file.h"

namespace trace_io::detail {

// The HDF5 signature at the start of the file (files with a user block put it at 512, 1024, ...).
bool looks_like_hdf5(std::string_view first_bytes);

// Throws Refusal naming the group and dataset of the first thing that does not fit.
std::vector<Trace> read_smd_file(const std::string& path, const ReadOptions& options);

}  // namespace trace_io::detail
