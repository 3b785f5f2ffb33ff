// Reading is never the slow part: 1,000 traces x 2,000 frames in every layout, read with
// trace_io::read_trace_file. The files are written once into a scratch folder. Each run reports
// the peak resident memory of the process next to the size of the data read (three doubles per
// frame: donor, acceptor, ratio); run one layout per process to see its own peak:
//   build/bench/trace_io_bench --benchmark_filter=Smd
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <H5Cpp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "trace_io/trace_file.h"

namespace {

namespace fs = std::filesystem;

// Generates one set of donor and acceptor signals, stores it in several file layouts and times how
// long trace_io takes to read each back. Each layout has a writer that returns its paths and a
// benchmark that holds them in a local static, so the files are built on the first call and
// outside the timed loop. The writers all draw from an equally seeded Signal, trace by trace and
// frame by frame, which gives the layouts the same values up to their own rounding. read_all reads
// the files, checks the totals and passes them to report.
constexpr int kTraces = 1000;
constexpr int kFrames = 2000;

// Donor and acceptor of trace m at frame f: two FRET levels, noise, three decimals.
struct Signal {
    // The default seed makes every new Signal repeat the same sequence. Each call of at advances
    // it, so two writers agree only while they ask for traces and frames in the same order.
    std::mt19937 random{5};
    std::normal_distribution<double> noise{0.0, 40.0};
    std::pair<double, double> at(int m, int f) {
        // The level switches every 20 to 49 frames, depending on the trace: m = 5 gives 25 frames
        // per level, so frame 30 has 30 / 25 = 1, odd, and a ratio of 0.75, that is 250 donor and
        // 750 acceptor before noise.
        const double fret = ((f / (20 + m % 30)) % 2) ? 0.75 : 0.25;
        // Braced values are evaluated left to right, so the donor's noise is drawn first. Rounding
        // here means that append's three decimals lose nothing.
        return {std::round((1000.0 * (1 - fret) + noise(random)) * 1000) / 1000,
                std::round((1000.0 * fret + noise(random)) * 1000) / 1000};
    }
};

fs::path scratch() {
    static const fs::path folder = [] {
        // The process id keeps two runs at the same time from writing into each other's files.
        fs::path p = fs::temp_directory_path() / ("trace-io-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(scratch(), ec);
    }
} cleanup;

void append(std::string& text, double value) {
    char buffer[32];
    // snprintf returns the length the full text needs, so the value must fit in 31 characters; the
    // times and signals here are far shorter.
    text.append(buffer, std::size_t(std::snprintf(buffer, sizeof buffer, "%.3f", value)));
}

std::vector<std::string> plain_files() {
    std::vector<std::string> files;
    Signal signal;
    fs::create_directories(scratch() / "plain");
    for (int m = 0; m < kTraces; ++m) {
        std::string text;
        for (int f = 0; f < kFrames; ++f) {
            const auto [d, a] = signal.at(m, f);
            append(text, f * 0.1), text += ' ', append(text, d), text += ' ', append(text, a), text += '\n';
        }
        files.push_back((scratch() / "plain" / ("t" + std::to_string(m) + ".dat")).string());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is used.
        std::ofstream(files.back()) << text;
    }
    return files;
}

std::vector<std::string> header_files() {
    std::vector<std::string> files;
    Signal signal;
    fs::create_directories(scratch() / "header");
    for (int m = 0; m < kTraces; ++m) {
        std::string text = "%t (s)\tIdd (a.u.)\tIda (a.u.)\tIaa (a.u.)\tFRET E\n";
        for (int f = 0; f < kFrames; ++f) {
            const auto [d, a] = signal.at(m, f);
            char line[128];
            // Four significant digits are enough to keep the frame times distinct, as the last one
            // is 199.9. The signals are rounded more coarsely than in the plain files: 1012.345
            // becomes +1.012e+03.
            text.append(line, std::size_t(std::snprintf(line, sizeof line, "%+.3e\t%+.3e\t%+.3e\t%+.3e\t%+.3e\n",
                                                        f * 0.1, d, a, 900.0, a / (d + a))));
        }
        files.push_back((scratch() / "header" / ("t" + std::to_string(m) + ".txt")).string());
        std::ofstream(files.back()) << text;
    }
    return files;
}

std::string pairs_file() {
    Signal signal;
    // The file needs all traces of a frame on one line, but the signal has to be drawn trace by
    // trace to match the other layouts. So the values are stored first, with trace m of frame f at
    // f * kTraces + m; m = 3, f = 2 lands at 2003.
    std::vector<std::pair<double, double>> values(std::size_t(kTraces) * kFrames);
    for (int m = 0; m < kTraces; ++m)
        for (int f = 0; f < kFrames; ++f) values[std::size_t(f) * kTraces + std::size_t(m)] = signal.at(m, f);
    std::string text;
    for (int f = 0; f < kFrames; ++f) {
        // Each line is a frame number counted from 1 and then 1,000 donor and acceptor pairs,
        // 2,001 columns in all.
        text += std::to_string(f + 1);
        for (int m = 0; m < kTraces; ++m) {
            const auto [d, a] = values[std::size_t(f) * kTraces + std::size_t(m)];
            text += ' ', append(text, d), text += ' ', append(text, a);
        }
        text += '\n';
    }
    const std::string file = (scratch() / "pairs.txt").string();
    std::ofstream(file) << text;
    return file;
}

std::string stacked_file() {
    Signal signal;
    std::string text;
    for (int m = 0; m < kTraces; ++m)
        for (int f = 0; f < kFrames; ++f) {
            const auto [d, a] = signal.at(m, f);
            // The first column is the trace number from 1, and it is what separates the traces,
            // since they follow each other without a gap.
            text += std::to_string(m + 1), text += ' ', append(text, d), text += ' ', append(text, a), text += '\n';
        }
    const std::string file = (scratch() / "stacked.txt").string();
    std::ofstream(file) << text;
    return file;
}

template <typename T>
void put(std::string& out, T value) {
    // Copies the value's bytes in the machine's own order. The argument's type sets the field
    // width, which is why the callers cast every number.
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

std::string traces_file() {
    Signal signal;
    std::vector<std::pair<double, double>> values(std::size_t(kTraces) * kFrames);
    for (int m = 0; m < kTraces; ++m)
        for (int f = 0; f < kFrames; ++f) values[std::size_t(f) * kTraces + std::size_t(m)] = signal.at(m, f);
    // The literal is split because a hex escape takes in every hex digit after it, and the "acce"
    // of "acceptor" would be read as part of it.
    const std::string names = "donor\x1f" "acceptor";
    std::string out;
    put(out, std::uint32_t(0));
    out += "TRCS";
    put(out, std::uint16_t(5));
    put(out, std::uint8_t(9));
    put(out, std::uint8_t(2));
    put(out, std::uint32_t(kTraces));
    put(out, std::uint32_t(kFrames));
    // The length goes before the names, so it must be taken from the same string: 5 + 1 + 8 = 14
    // bytes.
    put(out, std::uint32_t(names.size()));
    out += names;
    for (int f = 0; f < kFrames; ++f) put(out, float(f * 100));
    // Writes the whole donor block and then the whole acceptor block, each frame by frame with
    // 1,000 traces per frame, as 4-byte floats.
    for (const bool donor : {true, false})
        for (const auto& [d, a] : values) put(out, float(donor ? d : a));
    const std::string file = (scratch() / "run.traces").string();
    std::ofstream(file, std::ios::binary) << out;
    return file;
}

std::string smd_file() {
    Signal signal;
    std::vector<double> raw;
    raw.reserve(std::size_t(kTraces) * kFrames * 2);
    for (int m = 0; m < kTraces; ++m)
        for (int f = 0; f < kFrames; ++f) {
            const auto [d, a] = signal.at(m, f);
            // Trace, then frame, then channel is the row-major order of the dimensions given to
            // the data set below; changing one means changing the other.
            raw.push_back(d), raw.push_back(a);
        }
    const std::string file = (scratch() / "run.hdf5").string();
    H5::H5File h5(file, H5F_ACC_TRUNC);
    H5::Group group = h5.createGroup("run");
    H5::StrType type(H5::PredType::C_S1, 3);
    group.createAttribute("format", type, H5::DataSpace(H5S_SCALAR)).write(type, std::string("SMD"));
    H5::Group data = group.createGroup("data");
    // Deflate works only on chunked data. A chunk holds 16 whole traces, 16 x 2,000 x 2 doubles or
    // 512,000 bytes, so reading one trace unpacks its 15 neighbours too.
    const hsize_t dims[3] = {kTraces, kFrames, 2}, chunk[3] = {16, kFrames, 2};
    H5::DSetCreatPropList properties;
    properties.setChunk(3, chunk);
    properties.setDeflate(4);
    data.createDataSet("raw", H5::PredType::IEEE_F64LE, H5::DataSpace(3, dims), properties)
        .write(raw.data(), H5::PredType::NATIVE_DOUBLE);
    return file;
}

void report(benchmark::State& state, std::size_t traces, std::size_t frames) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["traces"] = double(traces);
    // Three doubles per frame: 2,000,000 frames give 48 MB.
    state.counters["data_MB"] = double(frames) * 3 * 8 / 1e6;
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that never falls, so building
    // the files in this process counts towards it as well.
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1e3;
}

void read_all(benchmark::State& state, const std::vector<std::string>& files, trace_io::ReadOptions options = {}) {
    std::size_t traces = 0, frames = 0;
    for (auto _ : state) {
        // Reset in each pass, so the totals after the loop describe one pass however many were
        // run.
        traces = frames = 0;
        for (const std::string& file : files) {
            const trace_io::TraceFile read = trace_io::read_trace_file(file, options);
            if (!read.ok()) state.SkipWithError(read.error.c_str());
            for (const trace_io::Trace& t : read.traces) frames += t.frames();
            traces += read.traces.size();
            benchmark::DoNotOptimize(read.traces.data());
        }
    }
    // Catches a reader that reports no error but returns too few or too many traces or frames,
    // whose time would not be comparable.
    if (traces != std::size_t(kTraces) || frames != std::size_t(kTraces) * kFrames)
        state.SkipWithError("not every trace was read");
    report(state, traces, frames);
}

void Plain(benchmark::State& state) {
    static const std::vector<std::string> files = plain_files();
    read_all(state, files);
}
void Header(benchmark::State& state) {
    static const std::vector<std::string> files = header_files();
    read_all(state, files);
}
void Pairs(benchmark::State& state) {
    static const std::vector<std::string> files{pairs_file()};
    read_all(state, files);
}
void Stacked(benchmark::State& state) {
    static const std::vector<std::string> files{stacked_file()};
    trace_io::ReadOptions options;
    // A stacked row has three numbers just like a plain one, so the layout is named here and not
    // left to the default options.
    options.format = trace_io::Format::Stacked;
    read_all(state, files, options);
}
void Traces(benchmark::State& state) {
    static const std::vector<std::string> files{traces_file()};
    read_all(state, files);
}
void Smd(benchmark::State& state) {
    static const std::vector<std::string> files{smd_file()};
    read_all(state, files);
}

}  // namespace

// Real time includes waiting for the disk, which CPU time would leave out.
BENCHMARK(Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Header)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pairs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Stacked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Traces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Smd)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
