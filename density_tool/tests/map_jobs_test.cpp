// The window's background work gives what the core gives in one call: loading in slices keeps row
// order, output folder and problems; the map built on several cores equals the one-thread map.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "density_core/result_files.h"
#include "map_jobs.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test.
fs::path make_folder(const std::string& name) {
    // The name must differ between folders that are in use together, since an existing folder of
    // that name is emptied here. Removing leftovers also means that a grid file found later was
    // written by this run.
    const fs::path folder = fs::path(testing::TempDir()) / ("map_jobs_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A two-state report whose values depend on the file number, so row order is visible.
std::string write_report(const fs::path& folder, int file) {
    std::ostringstream name;
    name << "trace" << std::setw(4) << std::setfill('0') << file << "report.dat";
    const fs::path path = folder / name.str();
    std::ofstream out(path);
    out << "Number of states:  2    Max probability found:  10\nFRET peaks at:  0.3 0.7\n"
        << "FRET sigma:  0.05    Signal sigma:  0\nTransition probability matrix:  \n";
    // File 0 gets 0.2 and 0.8, file 10 gets 0.205 and 0.797. The two counts repeat after 4 and
    // after 3 files, so the pair of them repeats only after 12.
    const double low = 0.2 + 0.0005 * file;
    const double high = 0.8 - 0.0003 * file;
    out << low << ' ' << low << " -1 0 0\n"
        << low << ' ' << high << ' ' << 0.01 + 0.0001 * file << " 0.5 " << 1 + file % 4 << '\n'
        << high << ' ' << low << ' ' << 0.02 + 0.0001 * file << " 0.5 " << 1 + file % 3 << '\n'
        << high << ' ' << high << " -1 0 0\n";
    // The stream is closed when the function returns, so the report is complete on disk before the
    // caller can use its path.
    return path.string();
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

density::ColourTable ramp() {
    density::ColourTable table{};
    // Red rises and green falls with the level, so no two levels share a colour and equal pixels
    // mean equal levels.
    for (unsigned k = 0; k < 256; ++k) table[k] = {k, 255 - k, k / 2};
    return table;
}

}  // namespace

TEST(MapJobs, SlicedLoadEqualsOneCall) {
    const fs::path folder = make_folder("sliced");
    std::vector<std::string> paths;
    // Two full slices and a last one of 7 files, so the joining of slices is tested with a short
    // end as well.
    for (int f = 0; f < 2 * kFilesPerSlice + 7; ++f) paths.push_back(write_report(folder, f));
    paths[kFilesPerSlice + 3] = (folder / "missingreport.dat").string();  // a problem in the second slice

    std::vector<std::pair<int, int>> progress;
    // Returning true lets the job go on; the recorded calls are checked at the end, first (0,
    // total) and last (total, total).
    const LoadJobResult job = run_load_job(paths, 2, true, ramp(), [&](int done, int total) {
        progress.emplace_back(done, total);
        return true;
    });
    const density::ReportLoad whole = density::read_report_files(paths, 2);

    ASSERT_FALSE(job.cancelled);
    EXPECT_EQ(job.load.rows.row_total, whole.rows.row_total);
    EXPECT_EQ(job.load.rows.row_before, whole.rows.row_before);
    EXPECT_EQ(job.load.rows.row_after, whole.rows.row_after);
    EXPECT_EQ(job.load.rows.row_probability, whole.rows.row_probability);
    EXPECT_EQ(job.load.rows.row_dwell_fraction, whole.rows.row_dwell_fraction);
    EXPECT_EQ(job.load.rows.row_count, whole.rows.row_count);
    EXPECT_EQ(job.load.output_dir, whole.output_dir);
    EXPECT_EQ(job.load.files, whole.files);
    ASSERT_EQ(job.load.problems.size(), whole.problems.size());
    // Stops the test here if the count is wrong, because the next line reads element 0.
    ASSERT_EQ(job.load.problems.size(), 1u);
    EXPECT_EQ(job.load.problems[0].path, paths[kFilesPerSlice + 3]);
    EXPECT_TRUE(job.build.file_written) << job.build.file_error;
    EXPECT_TRUE(fs::exists(folder / "3dgrid.dat"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, static_cast<int>(paths.size())));
    EXPECT_EQ(progress.back(), std::make_pair(static_cast<int>(paths.size()), static_cast<int>(paths.size())));
}

TEST(MapJobs, CancelBeforeTheBuildAdoptsNothing) {
    const fs::path folder = make_folder("cancel");
    std::vector<std::string> paths;
    for (int f = 0; f < 3 * kFilesPerSlice; ++f) paths.push_back(write_report(folder, f));
    int asked = 0;
    // Answers yes to the first call and no to the second. The count of exactly 2 afterwards also
    // shows that the job does not ask again once it has been refused.
    const LoadJobResult job = run_load_job(paths, 2, true, ramp(), [&](int, int) { return ++asked < 2; });
    EXPECT_TRUE(job.cancelled);
    EXPECT_EQ(asked, 2);  // stopped at the second slice
    // The grid file comes with the map, so its absence shows that the job ended before building
    // one.
    EXPECT_FALSE(fs::exists(folder / "3dgrid.dat"));
}

TEST(MapJobs, MapOnSeveralCoresEqualsOneThread) {
    // Rows enough for four threads, spread over the map, weighted and not.
    density::TransitionRows rows;
    // 80013 rows do not divide evenly by four, so the threads' shares cannot all be equal.
    rows.resize_zeroed(4 * 20000 + 13);
    for (int i = 0; i < rows.row_total; ++i) {
        const auto k = static_cast<std::size_t>(i);
        rows.row_before[k] = std::fmod(0.37 * i, 1.0);
        rows.row_after[k] = std::fmod(0.61 * i + 0.05, 1.0);
        rows.row_probability[k] = 0.001 * (1 + i % 50);
        rows.row_count[k] = i % 7 - 1;  // includes 0 and a negative count
    }
    for (bool weight : {true, false}) {
        // Each build writes a grid file, so the two need separate folders for their files to be
        // compared.
        const fs::path one = make_folder(weight ? "one_w" : "one");
        const fs::path four = make_folder(weight ? "four_w" : "four");
        const auto reference = density::build_density_map(rows, weight, ramp(), one.string() + "/");
        const auto parallel = build_density_map_on_cores(rows, weight, ramp(), four.string() + "/", 4);
        ASSERT_EQ(parallel.grid.size(), reference.grid.size());
        // Adding the same terms in another order changes the last digits, hence a relative
        // tolerance; the 1e-12 covers cells whose reference is 0. Image and file text are still
        // compared exactly, as such differences must not show in them.
        for (std::size_t c = 0; c < reference.grid.size(); ++c)
            ASSERT_NEAR(parallel.grid[c], reference.grid[c], 1e-9 * std::abs(reference.grid[c]) + 1e-12) << c;
        EXPECT_EQ(parallel.base_image.pixels, reference.base_image.pixels);
        EXPECT_TRUE(parallel.file_written) << parallel.file_error;
        EXPECT_EQ(file_text(density::grid_file_name(four.string() + "/")),
                  file_text(density::grid_file_name(one.string() + "/")));
    }
}
