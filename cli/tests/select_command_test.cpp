// `sorvan select` and `sorvan kinetics --select`: the table curation writes, the one a user edited,
// and the tables that are refused before anything is written.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.h"

namespace fs = std::filesystem;
using command_test::CommandResult;
using command_test::read_file;

namespace {

CommandResult sorvan(const std::vector<std::string>& args, const fs::path& folder) {
    return command_test::run_command(SORVAN_EXE, args, folder);
}

// Recorded traces: acceptor bleaching after ~20 s, donor after ~40 s in 60 s traces, with blinks.
std::vector<std::string> recorded_traces(const fs::path& folder, int traces) {
    const CommandResult r = sorvan({"simulate", "--frames", "600", "--traces", std::to_string(traces), "--seed", "4",
                                    "--acceptor-bleach", "20", "--donor-bleach", "40", "--blink-rate", "0.1",
                                    "--blink-return", "4", "--out", "traces", "--quiet"},
                                   folder);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> files;
    for (int k = 1; k <= traces; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "traces/trace%04d.dat", k);
        files.push_back(name);
    }
    return files;
}

// A plain trace of 300 frames with the given mean donor and acceptor and noise 50.
void write_flat(const fs::path& file, double donor, double acceptor, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 50.0);
    std::ofstream out(file);
    for (int t = 0; t < 300; ++t) out << t * 0.1 << ' ' << donor + noise(random) << ' ' << acceptor + noise(random) << '\n';
}

// The rows of a selection table, split at tabs, without comments and header.
std::vector<std::vector<std::string>> table_rows(const fs::path& table) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : command_test::lines_of(read_file(table))) {
        if (line.empty() || line[0] == '#' || line.rfind("id\t", 0) == 0) continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::string table_text(const std::vector<std::vector<std::string>>& rows) {
    std::string text = "id\tkept\treason\tfirst\tlast\tacceptor_bleach\tdonor_bleach\tblinks\tsignal_to_noise\n";
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) text += (c ? "\t" : "") + row[c];
        text += "\n";
    }
    return text;
}

// Curation writes one row per trace with its verdict; bad traces are reported and left out, and
// the rest is fitted. An edited table is then fitted as edited.
TEST(SelectCommand, WritesTheTableAndKineticsFitsWhatAnEditedTableKeeps) {
    command_test::ScratchDir scratch("select");
    const fs::path dir = scratch.path();
    std::vector<std::string> files = recorded_traces(dir, 12);
    write_flat(dir / "background.dat", 0.0, 0.0, 1);
    write_flat(dir / "donor_only.dat", 1000.0, 0.0, 2);
    files.insert(files.begin() + 3, "background.dat");
    files.push_back("donor_only.dat");

    std::vector<std::string> args{"select", "--out", "sel"};
    args.insert(args.end(), files.begin(), files.end());
    CommandResult r = sorvan(args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("of 14 traces kept"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("background.dat: not kept: signal-to-noise too low"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("donor_only.dat: not kept: no acceptor signal from the start"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "sel" / "kinetics.txt"));
    auto rows = table_rows(dir / "sel" / "selection.tsv");
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[3][0], "background.dat");
    EXPECT_EQ(rows[3][1], "no");
    EXPECT_EQ(rows[3][2], "low-signal");
    EXPECT_EQ(rows[13][2], "no-acceptor");

    // The default run of kinetics writes the same table beside its reports and names the traces left out.
    args = {"kinetics", "--dt", "0.1", "--states", "2", "--bootstrap", "0", "--out", "fit"};
    args.insert(args.end(), files.begin(), files.end());
    r = sorvan(args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(table_rows(dir / "fit" / "selection.tsv"), table_rows(dir / "sel" / "selection.tsv"));
    EXPECT_NE(r.err.find("background.dat: skipped: signal-to-noise too low"), std::string::npos) << r.err;
    const std::string report = read_file(dir / "fit" / "kinetics.txt");
    EXPECT_NE(report.find("\nbackground.dat\tsignal-to-noise too low\n"), std::string::npos) << report;

    // Drop the first trace, cut the second at frame 100, and keep the rest as found.
    ASSERT_EQ(rows[0][1], "yes");
    ASSERT_EQ(rows[1][1], "yes");
    rows[0][1] = "no";
    rows[0][2] = "dropped by hand";
    rows[1][4] = "100";
    rows[1][7] = "-";
    std::ofstream(dir / "edited.tsv") << table_text(rows);
    long expected_frames = 0;  // frames the edited table keeps, blinks included
    int kept = 0;
    for (const auto& row : rows)
        if (row[1] == "yes") expected_frames += std::stol(row[4]) - std::stol(row[3]) + 1, ++kept;
    args = {"kinetics", "--dt", "0.1", "--states", "2", "--bootstrap", "0", "--select", "edited.tsv", "--out", "edited"};
    args.insert(args.end(), files.begin(), files.end());
    r = sorvan(args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto json = nlohmann::json::parse(read_file(dir / "edited" / "kinetics.json"));
    EXPECT_EQ(json["selection"]["kept"], kept);
    EXPECT_EQ(json["traces"].size(), static_cast<std::size_t>(kept));
    EXPECT_EQ(json["frames"].get<long>() + json["unobserved_frames"].get<long>(), expected_frames);
    EXPECT_EQ(table_rows(dir / "edited" / "selection.tsv")[0][2], "dropped by hand");
}

// The table beside the traces is the user's: a plain run uses it and says so, and no run or later
// curation writes over it.
TEST(SelectCommand, AnEditedTableBesideTheTracesIsUsedAndNeverWrittenOver) {
    command_test::ScratchDir scratch("select-beside");
    const fs::path dir = scratch.path();
    const std::vector<std::string> files = recorded_traces(dir, 6);
    std::vector<std::string> args{"select"};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(sorvan(args, dir).exit_code, 0);
    // Saved by a spreadsheet: "No" in capitals, and run from another folder the ids still match.
    std::string table = read_file(dir / "traces" / "selection.tsv");
    const std::string first_row = "traces/trace0001.dat\tyes\t";
    ASSERT_NE(table.find(first_row), std::string::npos) << table;
    table.replace(table.find(first_row), first_row.size(), "traces/trace0001.dat\tNo\t");
    std::ofstream(dir / "traces" / "selection.tsv") << table;

    args = {"kinetics", "--dt", "0.1", "--states", "2", "--bootstrap", "0"};
    for (const std::string& file : files) args.push_back(file.substr(std::string("traces/").size()));
    CommandResult r = sorvan(args, dir / "traces");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("using the selection table selection.tsv beside the traces for 6 of 6 traces"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("trace0001.dat: skipped: kept set to no in the selection table"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "traces" / "selection.tsv"), table);
    const auto used = nlohmann::json::parse(read_file(dir / "traces" / "kinetics.json"));
    const int kept_by_table = used["selection"]["kept"];
    EXPECT_EQ(used["traces"][0], "trace0002.dat");

    // Curated afresh on request: the dropped trace is back, the table untouched, the rows used beside it.
    args.push_back("--select");
    args.push_back("curate");
    r = sorvan(args, dir / "traces");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(read_file(dir / "traces" / "kinetics.json"))["selection"]["kept"],
              kept_by_table + 1);
    EXPECT_EQ(read_file(dir / "traces" / "selection.tsv"), table);
    EXPECT_EQ(table_rows(dir / "traces" / "selection-used.tsv")[0][1], "yes");

    // The classic fit of the part kept uses the same table.
    r = sorvan({"fit", "--states", "2", "--quiet", "--select", "beside", "traces/trace0001.dat", "traces/trace0002.dat"},
               dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "traces" / "trace0001path.dat"));
    EXPECT_TRUE(fs::exists(dir / "traces" / "trace0002path.dat"));

    // Curating again keeps the edited table under its time.
    args = {"select"};
    args.insert(args.end(), files.begin(), files.end());
    r = sorvan(args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("kept the earlier selection.tsv as selection-"), std::string::npos) << r.err;
    bool edited_kept = false;
    for (const auto& entry : fs::directory_iterator(dir / "traces"))
        if (entry.path().filename().string().rfind("selection-2", 0) == 0) edited_kept = read_file(entry.path()) == table;
    EXPECT_TRUE(edited_kept);
}

// `sorvan fit --select`: traces the table drops get no result files, a kept one is fitted on its
// frames first..last only; without --select every point is fitted as before.
TEST(SelectCommand, FitFitsThePartUsedOfTheKeptTraces) {
    command_test::ScratchDir scratch("select-fit");
    const fs::path dir = scratch.path();
    write_flat(dir / "a.dat", 600.0, 400.0, 5);
    write_flat(dir / "b.dat", 300.0, 700.0, 6);
    std::ofstream(dir / "t.tsv") << "a.dat\tyes\tkept\t10\t109\t-\t-\t-\t9\nb.dat\tno\tdropped by hand\t0\t-\t-\t-\t-\t-\n";
    CommandResult r = sorvan({"fit", "--states", "2", "--quiet", "--select", "t.tsv", "a.dat", "b.dat"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("b.dat: skipped: dropped by hand"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "bpath.dat"));
    EXPECT_EQ(command_test::lines_of(read_file(dir / "apath.dat")).size(), 100u);

    r = sorvan({"fit", "--states", "2", "--quiet", "a.dat", "b.dat"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(command_test::lines_of(read_file(dir / "apath.dat")).size(), 300u);
    EXPECT_TRUE(fs::exists(dir / "bpath.dat"));

    std::ofstream(dir / "bad.tsv") << "c.dat\tyes\tkept\t0\t10\t-\t-\t-\t9\n";
    r = sorvan({"fit", "--states", "2", "--select", "bad.tsv", "a.dat"}, dir);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("bad.tsv: line 1: the trace c.dat is not among the traces given"), std::string::npos) << r.err;
}

// The blinks a table marks inside the part used are fitted as the global model fits them: the
// path goes on through them in the state it was in. Without --select the classic fit is unchanged.
TEST(SelectCommand, FitCarriesTheStateThroughTheBlinksOfThePartUsed) {
    command_test::ScratchDir scratch("select-blinks");
    const fs::path dir = scratch.path();
    {
        // FRET 0.3 and 0.7 in turn every 50 frames; frames 70..79, in a stay at 0.7, the acceptor dark.
        std::mt19937 random(8);
        std::normal_distribution<double> noise(0.0, 30.0);
        std::ofstream out(dir / "a.dat");
        for (int t = 0; t < 300; ++t) {
            const double fret = t >= 70 && t <= 79 ? 0.0 : (t / 50) % 2 ? 0.7 : 0.3;
            out << t * 0.1 << ' ' << 1000.0 * (1.0 - fret) + noise(random) << ' ' << 1000.0 * fret + noise(random)
                << '\n';
        }
    }
    std::ofstream(dir / "t.tsv") << "a.dat\tyes\tkept\t0\t299\t-\t-\t70-79\t9\n";
    // The fitted value (fifth column of the path file) of frames 70..79.
    const auto blink_path = [&] {
        std::vector<double> values;
        const std::vector<std::string> lines = command_test::lines_of(read_file(dir / "apath.dat"));
        EXPECT_EQ(lines.size(), 300u);
        for (std::size_t t = 70; t <= 79 && t < lines.size(); ++t) {
            std::istringstream in(lines[t]);
            double column[5] = {};
            for (double& c : column) in >> c;
            EXPECT_TRUE(in) << lines[t];
            values.push_back(column[4]);
        }
        return values;
    };
    CommandResult r = sorvan({"fit", "--states", "2", "--quiet", "--select", "t.tsv", "a.dat"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("t.tsv: 10 frame(s) of blinks in the parts fitted are unobserved"), std::string::npos) << r.err;
    for (double value : blink_path()) EXPECT_GT(value, 0.6);
    r = sorvan({"fit", "--states", "2", "--quiet", "a.dat"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (double value : blink_path()) EXPECT_LT(value, 0.4);
}

struct BadSelection {
    const char* name;
    const char* table;  // rows after the header (no file when null); the traces given are a.dat and b.dat,
                        // 300 frames each
    const char* message;
};

void PrintTo(const BadSelection& c, std::ostream* os) { *os << c.name; }

class KineticsBadSelection : public testing::TestWithParam<BadSelection> {};

TEST_P(KineticsBadSelection, ExitsTwoNamingTheFileAndLineAndWritesNothing) {
    const BadSelection& c = GetParam();
    command_test::ScratchDir scratch("select-bad");
    const fs::path dir = scratch.path();
    write_flat(dir / "a.dat", 600.0, 400.0, 3);
    write_flat(dir / "b.dat", 300.0, 700.0, 4);
    if (c.table)
        std::ofstream(dir / "t.tsv") << "# edited\nid\tkept\treason\tfirst\tlast\tacceptor_bleach\tdonor_bleach\tblinks\t"
                                    "signal_to_noise\n"
                                 << c.table;
    const CommandResult r =
        sorvan({"kinetics", "--dt", "0.1", "--states", "2", "--select", "t.tsv", "--out", "out", "a.dat", "b.dat"}, dir);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, KineticsBadSelection,
    testing::Values(
        BadSelection{"names_a_trace_not_given", "a.dat\tyes\tkept\t0\t299\t-\t-\t-\t9\nc.dat\tyes\tkept\t0\t99\t-\t-\t-\t9\n",
                     "t.tsv: line 4: the trace c.dat is not among the traces given"},
        BadSelection{"malformed_row", "a.dat\tyes\tkept\t0\t299\t-\t-\t-\t9\nb.dat\tperhaps\tkept\t0\t99\t-\t-\t-\t9\n",
                     "t.tsv: line 4: kept is \"perhaps\""},
        BadSelection{"row_too_short", "a.dat\tyes\tkept\t0\n", "t.tsv: line 3: 4 fields"},
        BadSelection{"beyond_the_trace", "a.dat\tyes\tkept\t0\t300\t-\t-\t-\t9\n",
                     "t.tsv: line 3: last (300) is beyond the end of a.dat"},
        BadSelection{"missing_table", nullptr, "t.tsv: cannot be opened"}),
    [](const testing::TestParamInfo<BadSelection>& info) { return std::string(info.param.name); });

}  // namespace
