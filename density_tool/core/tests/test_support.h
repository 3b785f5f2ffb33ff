#pragma once
// Helpers shared by the core tests: a fresh folder per test and report files written the way the
// analysis program writes them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace density_test {

struct ReportRow {
    double before, after, probability, dwell_fraction, count;
};

// A folder of its own for the running test, emptied first.
inline std::filesystem::path fresh_folder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& ch : name)
        if (ch == '/') ch = '_';
    const auto folder = std::filesystem::path(::testing::TempDir()) / "density_core" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A report of n states: four header lines, then the rows, five fields of 15 characters each.
inline void write_report(const std::filesystem::path& path, int n, const std::vector<ReportRow>& rows) {
    std::ofstream out(path);
    out << "Number of states:  " << n << "    Max probability found:  1234.5\n";
    out << "FRET peaks at:  ";
    for (int k = 0; k < n; ++k) out << std::setw(10) << (k + 1.0) / (n + 1);
    out << "\nFRET sigma:  0.05    Signal sigma:  0.01\nTransition probability matrix:  \n";
    for (const auto& r : rows)
        out << std::setw(15) << r.before << std::setw(15) << r.after << std::setw(15) << r.probability
            << std::setw(15) << r.dwell_fraction << std::setw(15) << r.count << '\n';
}

}  // namespace density_test
