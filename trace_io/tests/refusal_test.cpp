// Files that are refused: each error names the file, where, and what was expected; nothing is
// read past the end and nothing huge is allocated for a size the file does not hold.
#include <gtest/gtest.h>

#include <functional>

#include "trace_fixtures.h"
#include "trace_io/trace_file.h"

using namespace trace_fixtures;

namespace {

struct RefusalCase {
    const char* name;
    std::string file;
    std::function<void(const std::filesystem::path&)> write;
    trace_io::ReadOptions options;
    std::string says;  // part of the error after "<path>: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Two traces of two frames, outer index the trace and inner index the frame. The refusal cases
// damage a copy of this sound content in one place, so the error can come from that change alone.
TracesContent small_traces() {
    TracesContent content;
    content.donor = {{100, 110}, {200, 210}};
    content.acceptor = {{900, 890}, {800, 790}};
    content.time = {1, 2};
    return content;
}

// The content is built when the test calls the writer, not when the table is made. `make` is
// captured by value, because the closure is stored in the case and outlives this call.
auto bytes(std::function<std::string()> make) {
    return [make](const std::filesystem::path& p) { write_text(p, make()); };
}

// A field of the .traces header replaced: offsets 12 (traces), 16 (frames), 20 (names length).
std::string with_u32(std::string b, std::size_t at, std::uint32_t value) {
    // Writes the value with its low byte first: 0x7fffffff at offset 20 becomes ff ff ff 7f in
    // bytes 20 to 23. `b` is a copy, so calls can be nested to change two fields. The string must
    // already reach `at + 3`, as indexing does not lengthen it.
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((value >> (8 * i)) & 0xff);
    return b;
}

// The pointer to member lets one helper set whichever string option a case is about, such as
// `donor_col` or `fret_col`, and leaves the others at their defaults.
trace_io::ReadOptions option(std::string trace_io::ReadOptions::*field, const std::string& value) {
    trace_io::ReadOptions o;
    o.*field = value;
    return o;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesTheFileAndTheProblem) {
    const RefusalCase& c = GetParam();
    Scratch scratch(c.name);
    const std::string path = (scratch / c.file).string();
    // For "missing" this does nothing, and the read below meets a path with no file.
    c.write(path);
    const trace_io::TraceFile file = trace_io::read_trace_file(path, c.options);
    ASSERT_FALSE(file.ok());
    EXPECT_TRUE(file.traces.empty());
    // `rfind` with start position 0 can match only at the very beginning, so this is a "starts
    // with" test.
    EXPECT_EQ(file.error.rfind(path + ": ", 0), 0u) << file.error;
    // A substring is enough because several messages go on with details the table does not fix,
    // such as the text after "need more bytes than the".
    EXPECT_NE(file.error.find(c.says), std::string::npos) << file.error;
}

// The count cases probe size checks from different sides. 0xffffffff traces ask for far more data
// than the file has. 0x40000000 frames at four bytes each come to 2^32 bytes, which is 0 in 32-bit
// arithmetic. 0x7700000b traces of 0 frames need no data at all, so comparing sizes would let them
// through and the frame count itself must be refused. In "binary_noise" the explicit length 4
// keeps the bytes from the embedded zero on, which a plain string literal conversion would drop.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    testing::Values(
        RefusalCase{"traces_truncated", "t.traces",
                    bytes([] { std::string b = traces_bytes(small_traces()); return b.substr(0, b.size() - 40); }), {},
                    "need more bytes than the"},
        RefusalCase{"traces_cut_in_header", "t.traces", bytes([] { return traces_bytes(small_traces()).substr(0, 14); }),
                    {}, "byte 12: the file ends"},
        RefusalCase{"traces_wrong_magic", "t.traces",
                    bytes([] { std::string b = traces_bytes(small_traces()); b[5] = 'X'; return b; }), {},
                    "byte 4: the magic \"TRCS\" is missing"},
        RefusalCase{"traces_older_layout", "t.traces",
                    bytes([] { TracesContent s = small_traces(); s.first_word = 2000; return traces_bytes(s); }), {},
                    "older .traces layout (before version 5)"},
        RefusalCase{"traces_version_4", "t.traces",
                    bytes([] { TracesContent s = small_traces(); s.version = 4; return traces_bytes(s); }), {},
                    "byte 8: version 4; only version 5 and later"},
        RefusalCase{"traces_huge_counts", "t.traces",
                    bytes([] { return with_u32(traces_bytes(small_traces()), 12, 0xffffffffu); }), {},
                    "byte 46: 2 channels of 4294967295 traces x 2 frames of single need more bytes than the"},
        RefusalCase{"traces_huge_frames", "t.traces",
                    bytes([] { return with_u32(traces_bytes(small_traces()), 16, 0x40000000u); }), {},
                    "the time axis"},
        RefusalCase{"traces_many_traces_of_no_frames", "t.traces",
                    bytes([] { return with_u32(with_u32(traces_bytes(small_traces()), 12, 0x7700000bu), 16, 0); }), {},
                    "byte 16: 1996488715 traces of 0 frames"},
        RefusalCase{"traces_names_longer_than_file", "t.traces",
                    bytes([] { return with_u32(traces_bytes(small_traces()), 20, 0x7fffffffu); }), {},
                    "byte 24: the file ends"},
        RefusalCase{"traces_without_acceptor", "t.traces",
                    bytes([] { TracesContent s = small_traces(); s.channels = {"donor", "fret"}; return traces_bytes(s); }),
                    {}, "no donor and acceptor channels (channels: \"donor\", \"fret\")"},
        RefusalCase{"unknown_column_name", "h.txt", bytes([] { return std::string("t Idd Ida\n0 1 2\n"); }),
                    option(&trace_io::ReadOptions::donor_col, "Dem"), "--donor-col \"Dem\": no such column"},
        RefusalCase{"column_number_too_large", "h.txt", bytes([] { return std::string("t Idd Ida\n0 1 2\n"); }),
                    option(&trace_io::ReadOptions::fret_col, "4"), "--fret-col 4: the table has 3 columns"},
        RefusalCase{"ragged_row", "h.txt", bytes([] { return std::string("t Idd Ida\n0 1 2\n1 2\n"); }), {},
                    "line 3: 2 values where the first row (line 2) has 3"},
        RefusalCase{"word_in_table", "h.txt", bytes([] { return std::string("t,Idd,Ida\n0,1,2\n1,x,2\n"); }), {},
                    "line 3, column 2: \"x\" is not a finite number"},
        RefusalCase{"one_column", "h.txt", bytes([] { return std::string("0.1\n0.2\n"); }), {},
                    "cannot tell the donor and acceptor columns apart"},
        RefusalCase{"header_only", "h.txt", bytes([] { return std::string("time donor acceptor\n"); }), {},
                    "no rows of numbers after 1 header line"},
        RefusalCase{"empty", "e.dat", bytes([] { return std::string(); }), {}, "no trace points (the file is empty"},
        RefusalCase{"stacked_id_again", "s.txt", bytes([] { return std::string("1 5 5 0\n1 5 5 0\n2 5 5 0\n1 5 5 0\n"); }),
                    {}, "line 4: id 1 appears again after line 1"},
        RefusalCase{"binary_noise", "n.bin", bytes([] { return std::string("\x01\x02\0\x03", 4); }), {},
                    "binary content"},
        RefusalCase{"missing", "missing.dat", [](const std::filesystem::path&) {}, {},
                    "cannot open: No such file or directory"},
        RefusalCase{"smd_without_smd_group", "s.h5",
                    [](const std::filesystem::path& p) { write_smd(p, {{"g", {{{1, 2}}}, false, {}}}); }, {},
                    "no top-level group with the attribute format = \"SMD\" (groups: \"g\")"},
        RefusalCase{"smd_huge_shape_never_written", "s.h5",
                    [](const std::filesystem::path& p) {
                        // The shape is claimed without any values being written: 1000000 x 1000000
                        // x 2 is 2 x 10^12 values against 0 stored bytes. The reader has to
                        // compare the two before it makes room for the data. The next case needs a
                        // check of its own, since 100000000 x 0 x 2 is 0 values and agrees with an
                        // empty dataset.
                        write_smd(p, {{"g", {}, true, {1000000, 1000000, 2}}});
                    },
                    {}, "group \"g\": data/raw claims 1000000 x 1000000 x 2 values but stores only 0 bytes"},
        RefusalCase{"smd_molecules_of_no_frames", "s.h5",
                    [](const std::filesystem::path& p) { write_smd(p, {{"g", {}, true, {100000000, 0, 2}}}); }, {},
                    "data/raw has 100000000 molecules of 0 frames"},
        RefusalCase{"smd_one_colour", "s.h5",
                    [](const std::filesystem::path& p) { write_smd(p, {{"g", {}, true, {2, 3, 1}}}); }, {},
                    "data/raw has 1 colour(s)"},
        RefusalCase{"not_hdf5_as_smd", "s.h5", bytes([] { return std::string("0 1 2\n"); }),
                    [] { trace_io::ReadOptions o; o.format = trace_io::Format::Smd; return o; }(), "HDF5 cannot read it"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
