// The SMD reader's own checks, apart from the HDF5 library: a claimed shape of data/raw with the
// bytes it stores and the file's size, then the values split into traces. The HDF5 library itself
// is not fuzzed here: it is Debian's build, not ours, and known to fail on crafted files in ways we
// cannot mend; what we can guarantee is that no claim it passes on makes us allocate or index
// beyond the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "refusal.h"
#include "smd_layout.h"

namespace {
std::uint64_t take(const std::uint8_t*& data, std::size_t& size) {
    std::uint64_t value = 0;
    const std::size_t n = size < 8 ? size : 8;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t rank = data[0] % 5;
    ++data, --size;
    std::vector<std::uint64_t> dims;
    for (std::size_t i = 0; i < rank; ++i) {
        // Mostly small dimensions, sometimes anything.
        const std::uint64_t d = take(data, size);
        dims.push_back((d & 1) ? d : (d >> 1) % 17);
    }
    const std::uint64_t stored = take(data, size) % (std::uint64_t(1) << 40);
    const std::uint64_t file_bytes = take(data, size) % (std::uint64_t(1) << 40);
    try {
        const trace_io::detail::SmdShape shape = trace_io::detail::check_smd_shape(dims, stored, file_bytes, "g");
        const std::uint64_t values = shape.molecules * shape.frames * shape.colours;
        if (values * 8 > stored * trace_io::detail::kMaxExpansion && values != 0) std::abort();
        if (shape.colours < 2) std::abort();
        // Only what the input can fill is built; the rest of the claim stays a claim.
        if (values > size / 8) return 0;
        std::vector<double> raw(values);
        if (values) std::memcpy(raw.data(), data, values * 8);
        std::vector<trace_io::Trace> traces;
        trace_io::detail::append_smd_traces(raw, shape, "g", "fuzz.h5", 0.0, traces);
        if (traces.size() != shape.molecules) std::abort();
        for (const trace_io::Trace& t : traces)
            if (t.frames() != shape.frames || t.donor.size() != shape.frames) std::abort();
    } catch (const trace_io::detail::Refusal&) {
    }
    return 0;
}
