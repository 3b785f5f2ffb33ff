// Which picked files are our own results of a trace beside them, and so are left out.
#include <gtest/gtest.h>

#include "trace_fixtures.h"
#include "trace_io/result_siblings.h"

namespace {

struct SiblingCase {
    const char* name;
    std::string file;
    std::vector<std::string> folder;  // every name in the file's folder, the file included
    bool result;
};

void PrintTo(const SiblingCase& c, std::ostream* os) { *os << c.name; }

class ResultSibling : public testing::TestWithParam<SiblingCase> {};

TEST_P(ResultSibling, Decides) {
    const SiblingCase& c = GetParam();
    EXPECT_EQ(trace_io::is_result_of_sibling(c.file, c.folder), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResultSibling,
    testing::Values(
        SiblingCase{"path_of_dat", "trace0003path.dat", {"trace0003.dat", "trace0003path.dat"}, true},
        SiblingCase{"dwell_of_dat", "t1dwell.dat", {"t1.dat", "t1dwell.dat"}, true},
        SiblingCase{"report_of_bare_name", "t1report.dat", {"t1", "t1report.dat"}, true},
        SiblingCase{"report_of_txt", "t1report.dat", {"t1.txt", "t1report.dat"}, true},
        SiblingCase{"trace_itself", "trace0003.dat", {"trace0003.dat", "trace0003path.dat"}, false},
        SiblingCase{"no_trace_beside", "t1path.dat", {"t1path.dat", "t2.dat"}, false},
        SiblingCase{"name_ending_in_path_only", "warpath.dat", {"warpath.dat", "warfare.dat"}, false},
        SiblingCase{"result_of_a_result", "t1pathpath.dat", {"t1.dat", "t1path.dat", "t1pathpath.dat"}, true},
        SiblingCase{"trace_of_multi_file", "run_tr07report.dat", {"run.traces", "run_tr07report.dat"}, true},
        SiblingCase{"multi_name_without_source", "run_tr07report.dat", {"other.traces", "run_tr07report.dat"}, false},
        SiblingCase{"just_the_suffix", "path.dat", {"path.dat", ".dat"}, false}),
    [](const testing::TestParamInfo<SiblingCase>& info) { return std::string(info.param.name); });

TEST(ResultSibling, SetsAsideResultsInTheGivenOrder) {
    trace_fixtures::Scratch scratch("siblings");
    for (const char* name : {"a.dat", "apath.dat", "areport.dat", "b.dat"})
        trace_fixtures::write_text(scratch / name, "0 1 2\n");
    const std::vector<std::string> given{(scratch / "areport.dat").string(), (scratch / "b.dat").string(),
                                         (scratch / "apath.dat").string(), (scratch / "a.dat").string()};
    const trace_io::PickedFiles picked = trace_io::set_aside_results(given);
    EXPECT_EQ(picked.traces, (std::vector<std::string>{given[1], given[3]}));
    EXPECT_EQ(picked.results, (std::vector<std::string>{given[0], given[2]}));
}

}  // namespace
