/*
 * Validates a trace's photon counts and stores each distinct acceptor/total pair once, in a table
 * that all added traces share. Frames become indices into that table. Index, masks and shares grow
 * together, one entry per accepted trace, and an empty string means success.
 */
#include "kinetics/photon_table.h"

namespace kinetics {

std::string PhotonCounts::add(const Trace& trace) {
    const std::size_t length = trace.fret.size();
    if (trace.photons.size() != length)
        return "it has photon counts for " + std::to_string(trace.photons.size()) + " of its " +
               std::to_string(length) + " frames";
    std::vector<int> frame_index(length);
    std::vector<unsigned char> mask(length, 0);
    std::vector<double> share(length, 0.5);
    for (std::size_t t = 0; t < length; ++t) {
        const PhotonCount c = trace.photons[t];
        if (c.total < 0 || c.acceptor < 0 || c.acceptor > c.total)
            return "frame " + std::to_string(t + 1) + " has " + std::to_string(c.acceptor) + " acceptor photons of " +
                   std::to_string(c.total);
        // The table size is the slot a new pair will fill; a repeated pair keeps its first index.
        const auto [at, added] = position.try_emplace({c.acceptor, c.total}, static_cast<int>(table.size()));
        if (added) table.push_back(c);
        frame_index[t] = at->second;
        // Frames without photons are masked too, and keep the share of 0.5.
        mask[t] = (!trace.unobserved.empty() && trace.unobserved[t]) || c.total == 0;
        if (c.total > 0) share[t] = static_cast<double>(c.acceptor) / c.total;
    }
    index.push_back(std::move(frame_index));
    masks.push_back(std::move(mask));
    shares.push_back(std::move(share));
    return {};
}

}  // namespace kinetics
