/*
 * Decides from sizes alone whether a dataset can be as large as it claims, then cuts its flat
 * values into traces. check_smd_shape has to run before the values are allocated, and
 * append_smd_traces indexes by the shape it returned, so both must work on the same shape.
 */
#include "smd_layout.h"

#include <cmath>

#include "engine/trace.h"
#include "refusal.h"

namespace trace_io::detail {

SmdShape check_smd_shape(const std::vector<std::uint64_t>& dims, std::uint64_t stored_bytes,
                         std::uint64_t file_bytes, const std::string& where) {
    if (dims.size() != 3) {
        std::string shape;
        for (std::uint64_t d : dims) shape += (shape.empty() ? "" : ", ") + std::to_string(d);
        refuse(where + ": data/raw has shape (" + shape + ") where (molecules, frames, colours) is expected");
    }
    const SmdShape shape{dims[0], dims[1], dims[2]};
    if (shape.colours < 2)
        refuse(where + ": data/raw has " + std::to_string(shape.colours) +
               " colour(s); colour 0 is the donor and 1 the acceptor");
    // A trace costs memory even without frames: claim no molecules without data to show for them.
    if (shape.frames == 0 && shape.molecules != 0)
        refuse(where + ": data/raw has " + std::to_string(shape.molecules) + " molecules of 0 frames");
    // Each product is checked as it is formed, since a wrapped one would look small and pass. For
    // example, 10 molecules of 1000 frames in 2 colours make 20000 values, or 160000 bytes.
    std::uint64_t values = 0, bytes = 0;
    const bool overflow = __builtin_mul_overflow(shape.molecules, shape.frames, &values) ||
                          __builtin_mul_overflow(values, shape.colours, &values) ||
                          __builtin_mul_overflow(values, std::uint64_t(sizeof(double)), &bytes);
    // After the checks above, zero values means zero molecules: an empty dataset, which needs no
    // stored bytes.
    if (values == 0 && !overflow) return shape;
    if (stored_bytes > file_bytes)
        refuse(where + ": data/raw claims " + std::to_string(stored_bytes) + " stored bytes in a file of " +
               std::to_string(file_bytes));
    // The 160000 bytes of the example need at least 156 stored ones: 156 * 1032 is 160992, but 155
    // * 1032 is only 159960. A limit too large for 64 bits is refused too.
    std::uint64_t possible = 0;
    if (overflow || __builtin_mul_overflow(stored_bytes, kMaxExpansion, &possible) || bytes > possible)
        refuse(where + ": data/raw claims " + std::to_string(shape.molecules) + " x " + std::to_string(shape.frames) +
               " x " + std::to_string(shape.colours) + " values but stores only " + std::to_string(stored_bytes) +
               " bytes");
    return shape;
}

void append_smd_traces(const std::vector<double>& values, const SmdShape& shape, const std::string& group,
                       const std::string& name, double dt, std::vector<Trace>& traces) {
    const std::size_t M = shape.molecules, F = shape.frames, C = shape.colours;
    // The indexing below has no bounds check of its own and relies on this one.
    if (values.size() != M * F * C)
        refuse(group + ": data/raw holds " + std::to_string(values.size()) + " values, not " + std::to_string(M) +
               " x " + std::to_string(F) + " x " + std::to_string(C));
    for (std::size_t m = 0; m < M; ++m) {
        Trace trace;
        trace.id = name + "#" + group + "/" + std::to_string(m + 1);
        trace.dt = dt;
        trace.donor.resize(F);
        trace.acceptor.resize(F);
        trace.fret.resize(F);
        for (std::size_t f = 0; f < F; ++f) {
            // With 3 frames and 2 colours, the second molecule's third frame starts at (1 * 3 + 2)
            // * 2 = 10. Colours after the second are skipped.
            const double d = values[(m * F + f) * C];
            const double a = values[(m * F + f) * C + 1];
            // Molecules before this one are already in traces when the refusal is thrown.
            if (!std::isfinite(d) || !std::isfinite(a))
                refuse(group + ": data/raw molecule " + std::to_string(m + 1) + ", frame " + std::to_string(f + 1) +
                       " has an intensity that is not a finite number");
            trace.donor[f] = d;
            trace.acceptor[f] = a;
            trace.fret[f] = engine::fret_ratio(d, a);
        }
        traces.push_back(std::move(trace));
    }
}

}  // namespace trace_io::detail
