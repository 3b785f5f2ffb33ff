/*
 * Builds trace files for tests, in a scratch folder that lives as long as its object. One path
 * assembles a .traces image in memory as a byte string, which a caller can alter before writing it
 * to disk; the other writes HDF5 groups straight to a file. Both take their shape from the first
 * molecule, so each molecule needs at least as many frames as that one.
 */
#include "trace_fixtures.h"

#include <unistd.h>

#include <H5Cpp.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace trace_fixtures {

Scratch::Scratch(const std::string& name) {
    static int counter = 0;
    // The process id separates test programs running at once, and the counter separates objects
    // within one process, even under the same name.
    path_ = std::filesystem::temp_directory_path() /
            ("trace-io-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A process id can be reused, so a folder left by an earlier run may already have this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

Scratch::~Scratch() {
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the program if it left a destructor.
    std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {
// The argument's type sets the field width, so the casts in traces_bytes are part of the layout.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // little-endian machine, as the format
    out.append(bytes, sizeof(T));
}
}  // namespace

std::string traces_bytes(const TracesContent& content) {
    const std::uint32_t M = std::uint32_t(content.donor.size());
    // With no molecules there is no row to measure, so the frame count falls back to the time
    // axis.
    const std::uint32_t F = M ? std::uint32_t(content.donor[0].size()) : std::uint32_t(content.time.size());
    std::string names;
    for (const std::string& c : content.channels) names += (names.empty() ? "" : "\x1f") + c;
    std::string out;
    // The fixed fields up to the names take 4+4+2+1+1+4+4+4 = 24 bytes.
    put(out, content.first_word);
    out += "TRCS";
    put(out, content.version);
    put(out, std::uint8_t(9));  // float32
    put(out, std::uint8_t(content.channels.size()));
    put(out, M);
    put(out, F);
    put(out, std::uint32_t(names.size()));
    out += names;
    for (float t : content.time) put(out, t);
    for (const std::string& c : content.channels) {
        // Any name other than "acceptor" gets the donor values, so extra or unknown channels still
        // have a full data block.
        const auto& data = c == "acceptor" ? content.acceptor : content.donor;
        // Frames are the outer loop: with two molecules the order is m0f0, m1f0, m0f1, m1f1.
        for (std::uint32_t f = 0; f < F; ++f)
            for (std::uint32_t m = 0; m < M; ++m) put(out, data[m][f]);
    }
    out += "metadata that is not read";
    return out;
}

void write_smd(const std::filesystem::path& file, const std::vector<SmdGroup>& groups) {
    H5::H5File h5(file.string(), H5F_ACC_TRUNC);
    for (const SmdGroup& g : groups) {
        H5::Group group = h5.createGroup(g.name);
        if (g.smd) {
            H5::StrType type(H5::PredType::C_S1, 3);
            H5::Attribute attribute = group.createAttribute("format", type, H5::DataSpace(H5S_SCALAR));
            attribute.write(type, std::string("SMD"));
        }
        H5::Group data = group.createGroup("data");
        if (!g.unwritten_shape.empty()) {
            std::vector<hsize_t> dims(g.unwritten_shape.begin(), g.unwritten_shape.end());
            // HDF5 allocates chunks only when they are written, so even a huge declared shape
            // takes little disk space.
            std::vector<hsize_t> chunk(dims.size(), 1);
            H5::DSetCreatPropList properties;
            properties.setChunk(int(chunk.size()), chunk.data());
            data.createDataSet("raw", H5::PredType::IEEE_F64LE, H5::DataSpace(int(dims.size()), dims.data()), properties);
            // Such a group gets no source_index either.
            continue;
        }
        const hsize_t M = g.raw.size(), F = M ? g.raw[0].size() : 0;
        const hsize_t dims[3] = {M, F, 2};
        H5::DSetCreatPropList properties;
        // HDF5 rejects zero chunk dimensions, hence the minimum of 1; deflate in turn requires a
        // chunked layout.
        const hsize_t chunk[3] = {std::max<hsize_t>(M, 1), std::max<hsize_t>(F, 1), 2};
        properties.setChunk(3, chunk);
        properties.setDeflate(4);
        H5::DataSet raw = data.createDataSet("raw", H5::PredType::IEEE_F64LE, H5::DataSpace(3, dims), properties);
        std::vector<double> values;
        // Row-major order: for 2 molecules of 3 frames, the donor of raw[1][0] lands at index
        // (1*3+0)*2 = 6.
        for (const auto& molecule : g.raw)
            for (const auto& [d, a] : molecule) values.push_back(d), values.push_back(a);
        if (!values.empty()) raw.write(values.data(), H5::PredType::NATIVE_DOUBLE);
        const hsize_t n[1] = {M};
        H5::DataSet index = data.createDataSet("source_index", H5::PredType::STD_I64LE, H5::DataSpace(1, n));
        std::vector<std::int64_t> source(M);
        for (hsize_t m = 0; m < M; ++m) source[m] = std::int64_t(m);
        if (M) index.write(source.data(), H5::PredType::NATIVE_INT64);
    }
}

}  // namespace trace_fixtures
