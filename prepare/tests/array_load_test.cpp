/*
 * Tests traces handed over as arrays instead of files, and the checks on the model options. The
 * array tests go through load_from_arrays, one of them on into prepare_traces, to show that
 * values, error words and the choice of rows come out right without a file. The model test feeds
 * choose_model wrong options and looks for the words of each error, then checks one good set in
 * full.
 */
#include "prepare/array_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "prepare/model_choice.h"
#include "prepare/prepared_traces.h"

namespace fs = std::filesystem;

TEST(ArrayLoad, FretIsComputedAsTheReadersComputeItAndFretOnlyTracesKeepTheirValues) {
    std::vector<prepare::ArrayTrace> given(2);
    given[0].id = "counts";
    // The last pair sums to -9, so its ratio is about -0.11: a negative sum is divided by as it
    // is, and only a sum of zero is replaced.
    given[0].donor = {3, 0, 1, -10};
    given[0].acceptor = {1, 0, 3, 1};
    given[1].id = "ratios";
    given[1].fret = {0.2, 0.9};
    std::string error;
    const prepare::TraceLoad load = prepare::load_from_arrays(given, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(load.traces.size(), 2u);
    // 1 / 4, a zero sum as 0, 3 / 4, and -1 / 9 within the clamps.
    EXPECT_EQ(load.traces[0].fret, (std::vector<double>{0.25, 0.0, 0.75, 1.0 / -9.0}));
    EXPECT_EQ(load.intensities[0].donor.size(), 4u);
    EXPECT_EQ(load.traces[1].fret, (std::vector<double>{0.2, 0.9}));
    EXPECT_TRUE(load.intensities[1].donor.empty());
    // Empty file names keep the list as long as traces and tell rows_beside to look in no folder.
    EXPECT_EQ(load.files, (std::vector<std::string>{"", ""}));
}

TEST(ArrayLoad, ChannelsOfDifferentLengthsOrNoValuesNameTheTrace) {
    // The four channels of one trace and a part of the message expected. The id belongs to that
    // part, since a caller with many traces has to learn which one is wrong.
    struct Case {
        std::vector<double> donor, acceptor, direct, fret;
        const char* words;
    };
    const Case cases[] = {
        {{1, 2}, {1}, {}, {}, "m7: the donor has 2 frames but the acceptor 1"},
        {{1, 2}, {1, 2}, {5}, {}, "m7: acceptor_direct has 1 frames"},
        {{}, {}, {}, {}, "m7: no frames"},
    };
    for (const Case& c : cases) {
        prepare::ArrayTrace t;
        t.id = "m7";
        t.donor = c.donor;
        t.acceptor = c.acceptor;
        t.acceptor_direct = c.direct;
        t.fret = c.fret;
        std::string error;
        prepare::load_from_arrays({t}, error);
        // Also fails when no error was given, as an empty string holds none of the words.
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
}

TEST(ArrayLoad, TracesOfNoFileUseNoSelectionTableOfTheWorkingFolder) {
    // A selection.tsv in the working folder names the trace, but arrays sit in no folder.
    const fs::path dir = fs::temp_directory_path() / ("sorvan-arrays-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The working folder belongs to the whole process, so it is put back before the first
    // assertion, which could leave the test early, and before the folder is removed.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before the traces are prepared.
    std::ofstream(dir / "selection.tsv") << "m1\tno\tdropped by hand\t0\t-\t-\t-\t-\t-\n";
    prepare::ArrayTrace t;
    t.id = "m1";
    t.donor = {500, 510, 490, 505, 495, 500};
    t.acceptor = {500, 490, 510, 495, 505, 500};
    std::string error;
    prepare::TraceLoad load = prepare::load_from_arrays({t}, error);
    prepare::Choices choices;
    // A frame time is given so that prepare_traces gets past that step to the choice of rows;
    // select is left alone, which is the mode that looks for tables.
    choices.dt = 0.1;
    const prepare::Prepared prepared = prepare::prepare_traces(load, choices, {});
    fs::current_path(before);
    fs::remove_all(dir);
    EXPECT_TRUE(prepared.tables.empty());
    ASSERT_EQ(prepared.rows.size(), 1u);
    // The row exists but does not have the table's reason, so it came from curation.
    EXPECT_NE(prepared.rows[0].reason, "dropped by hand");
}

TEST(ModelChoice, MistakesAreWordedByTheOptionsOfTheCommand) {
    struct Case {
        prepare::ModelChoices choices;
        const char* words;
    };
    const Case cases[] = {
        {{11, 4, 0, "", ""}, "--states must be 1 to 10, not 11"},
        {{0, 4, 0, "1,3", ""}, "--level-of: level 2 has no state"},
        {{3, 4, 0, "1,1", ""}, "--level-of names 2 states but --states is 3"},
        {{2, 4, 3, "", ""}, "--levels 3 is more than the 2 states"},
        {{3, 4, 0, "", "1-4"}, "--forbid: 1-4 names a state outside 1..3"},
        {{3, 4, 0, "", "2-2"}, "is not a transition"},
        {{0, 4, 0, "", "1-2,"}, "--forbid: give pairs such as 1-3,3-1"},
    };
    // choose_model returns its error as text and an empty string on success, so a case wrongly
    // accepted fails here as well.
    for (const Case& c : cases) {
        kinetics::AnalysisOptions options;
        EXPECT_NE(prepare::choose_model(c.choices, options).find(c.words), std::string::npos) << c.words;
    }
    kinetics::AnalysisOptions options;
    // No number of states is given, so the three entries of "1,1,2" set it. States and levels
    // count from 1 in the options and from 0 inside: "1,1,2" becomes 0, 0, 1, and "1-3" becomes
    // the pair 0, 2.
    ASSERT_EQ(prepare::choose_model({0, 4, 0, "1,1,2", "1-3"}, options), "");
    EXPECT_EQ(options.states, 3);
    EXPECT_EQ(options.fit.level_of, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(options.fit.forbidden, (std::vector<std::pair<int, int>>{{0, 2}}));
}
