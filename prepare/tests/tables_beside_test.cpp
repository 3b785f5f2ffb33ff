/*
 * Checks how rows of a selection.tsv lying in the same folder as the trace files are matched to
 * traces. Each test writes a table into a folder of its own, passes rows_beside parallel lists of
 * ids, files and frame counts, and reads back one optional row per trace, the tables used and an
 * error text. The trace files themselves are never created: paths and counts are enough.
 */
#include "prepare/tables_beside.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Nine tab-separated columns; the rows in the tests have to supply nine fields in this order, with
// "-" for no value.
const char* kHeader = "id\tkept\treason\tfirst\tlast\tacceptor_bleach\tdonor_bleach\tblinks\tsnr\n";

// A folder that lives as long as the object. Clearing it first as well as last keeps the leftovers
// of an aborted run out of the test.
struct Folder {
    fs::path dir;
    explicit Folder(const std::string& name)
        : dir(fs::temp_directory_path() / ("sorvan-beside-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    // Replaces the whole table on each call; the stream closes at the end of the statement, so the
    // rows can be read at once.
    void table(const std::string& rows) const { std::ofstream(dir / "selection.tsv") << kHeader << rows; }
    std::string file(const std::string& name) const { return (dir / name).string(); }
};

}  // namespace

TEST(TablesBeside, RowsAreFoundByIdOrByFileNameAndOthersLeftToCuration) {
    Folder folder("found");
    // Written from another working folder: the ids are other relative paths to the same files.
    folder.table("elsewhere/a.dat\tno\tdropped by hand\t0\t-\t-\t-\t-\t-\n" +
                 folder.file("b.dat") + "#2\tyes\tcut by hand\t3\t7\t-\t-\t-\t-\n");
    // One entry per trace, not per file: b.dat appears twice because it holds the traces #1 and
    // #2.
    const std::vector<std::string> files = {folder.file("a.dat"), folder.file("b.dat"), folder.file("b.dat"),
                                            folder.file("c.dat")};
    const std::vector<std::string> ids = {files[0], files[1] + "#1", files[2] + "#2", files[3]};
    const prepare::BesideRows found = prepare::rows_beside(ids, files, {10, 10, 10, 10});
    ASSERT_TRUE(found.error.empty()) << found.error;
    // Stops the test here if a row is absent, since the lines below dereference both.
    ASSERT_TRUE(found.rows[0] && found.rows[2]);
    EXPECT_FALSE(found.rows[0]->kept);
    EXPECT_EQ(found.rows[0]->id, ids[0]);  // the id as given now, not as the table wrote it
    EXPECT_EQ(found.rows[2]->first, 3);
    EXPECT_FALSE(found.rows[1]);
    EXPECT_FALSE(found.rows[3]);
    // Four traces share the folder, yet its table is listed once.
    EXPECT_EQ(found.tables, std::vector<std::string>{folder.file("selection.tsv")});
}

TEST(TablesBeside, ATableThatDoesNotFitItsTracesIsAnError) {
    struct Case {
        const char* what;
        std::string rows;
        const char* expected;
    };
    const Case cases[] = {
        {"part past the end", "a.dat\tyes\t-\t0\t12\t-\t-\t-\t-\n", "line 2: last (12) is beyond the end of"},
        {"malformed", "a.dat\tperhaps\t-\t0\t5\t-\t-\t-\t-\n", "line 2"},
    };
    for (const Case& c : cases) {
        Folder folder("error");
        folder.table(c.rows);
        const std::string file = folder.file("a.dat");
        const prepare::BesideRows found = prepare::rows_beside({file}, {file}, {10});
        EXPECT_NE(found.error.find(folder.file("selection.tsv")), std::string::npos) << c.what << ": " << found.error;
        EXPECT_NE(found.error.find(c.expected), std::string::npos) << c.what << ": " << found.error;
    }
}

TEST(TablesBeside, NoTableGivesNoRows) {
    Folder folder("none");
    const std::string file = folder.file("a.dat");
    const prepare::BesideRows found = prepare::rows_beside({file}, {file}, {10});
    EXPECT_TRUE(found.error.empty());
    // The list still has an entry for the trace, an empty one, so callers can index it without a
    // table.
    EXPECT_FALSE(found.rows[0]);
    EXPECT_TRUE(found.tables.empty());
}
