/*
 * Tests how a colour table is read from text, packed into pixel values, looked up by level and
 * searched for on disk. The reading cases run one parametrised test over short texts. The search
 * cases share a fixture that sets up fresh folders for each test, and a table is written only
 * where a test wants one. Tables planted in the same test hold different numbers, so the path or
 * the red of entry 0 shows which one was loaded. The last test checks the shipped table itself.
 */
#include "density_core/colour_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace density {
namespace {

const ColourEntry kWhite{255, 255, 255};

bool same(const ColourEntry& a, const ColourEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

struct TableCase {
    const char* name;
    const char* text;
    int complete;                    // entries read
    std::vector<ColourEntry> first;  // expected entries 0..
};

// googletest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class ColourTableReading : public ::testing::TestWithParam<TableCase> {};

TEST_P(ColourTableReading, KeepsCompleteTriplesAndFillsTheRestWhite) {
    const TableCase& c = GetParam();
    std::istringstream in(c.text);
    ColourTable table;
    // Prefilled with a colour that is not white, so an entry past the end that the reader leaves
    // alone fails the white check below.
    table.fill(ColourEntry{1, 2, 3});
    EXPECT_EQ(read_colour_table(in, table), c.complete);
    for (std::size_t k = 0; k < c.first.size(); ++k) EXPECT_TRUE(same(table[k], c.first[k])) << "entry " << k;
    // The check starts at the first entry not read and stops at the first mismatch, which avoids
    // up to 256 messages for one error.
    for (std::size_t k = static_cast<std::size_t>(c.complete); k < table.size(); ++k)
        ASSERT_TRUE(same(table[k], kWhite)) << "entry " << k;
}

// An incomplete triple counts for nothing: in "7 8 9\n1 2\n" the 1 and 2 are dropped and entry 1
// is white. Text ends the reading for good, so the 3 3 3 after the line with "red" is not picked
// up.
INSTANTIATE_TEST_SUITE_P(
    Files, ColourTableReading,
    ::testing::Values(
        TableCase{"three_lines", "0 0 0\n10 20 30\n1 2 3\n", 3, {{0, 0, 0}, {10, 20, 30}, {1, 2, 3}}},
        TableCase{"last_line_without_break", "0 0 0\n4 5 6", 2, {{0, 0, 0}, {4, 5, 6}}},
        TableCase{"incomplete_last_triple", "7 8 9\n1 2\n", 1, {{7, 8, 9}, kWhite}},
        TableCase{"stops_at_text", "7 8 9\nred 1 1\n3 3 3\n", 1, {{7, 8, 9}, kWhite}},
        TableCase{"any_white_space", "7\n8 9 1\t2\t3", 2, {{7, 8, 9}, {1, 2, 3}}},
        TableCase{"empty", "", 0, {kWhite}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColourTableReading, IgnoresEntriesAfterThe256th) {
    std::string text;
    // Entry 255 gets red 255 from triple 255, while the last triple, 299, has red 43. Finding 255
    // in the last slot shows that the surplus did not overwrite it.
    for (int k = 0; k < 300; ++k) text += std::to_string(k % 256) + " 0 0\n";
    std::istringstream in(text);
    ColourTable table;
    EXPECT_EQ(read_colour_table(in, table), 256);
    EXPECT_EQ(table[255].red, 255u);
}

TEST(ColourTable, PackedColourShiftsAndAddsWithoutMasking) {
    EXPECT_EQ(packed_colour({0x12, 0x34, 0x56}), 0x123456u);
    // The sum is 1 * 256 + 256 = 512 = 0x200. Joining the channels with OR, or masking blue to 8
    // bits, would give 0x100.
    EXPECT_EQ(packed_colour({0, 1, 256}), 0x000200u);  // blue 256 carries into green, as stored tables expect
}

TEST(ColourTable, LevelsOutsideTheTableTakeTheEndEntries) {
    ColourTable table;
    // With red k and nothing else, the packed colour is k << 16, so the result names the entry
    // that was chosen.
    for (unsigned k = 0; k < 256; ++k) table[k] = ColourEntry{k, 0, 0};
    EXPECT_EQ(level_colour(table, -5), 0u);
    EXPECT_EQ(level_colour(table, 0), 0u);
    EXPECT_EQ(level_colour(table, 242), 242u << 16);
    EXPECT_EQ(level_colour(table, 300), 255u << 16);
}

class ColourTableSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = density_test::fresh_folder();
        // Only the folders are made here. The first two search members are folders, while
        // installed_table is the full path of a file that need not exist.
        for (const char* sub : {"work", "bin", "share"}) std::filesystem::create_directories(root / sub);
        search.working_folder = (root / "work").string();
        search.executable_folder = (root / "bin").string();
        search.installed_table = (root / "share" / "shrcol.tbl").string();
    }
    std::filesystem::path root;
    ColourTableSearch search;
};

TEST_F(ColourTableSearchTest, WorkingFolderComesFirst) {
    density_test::write_text(root / "work" / "shrcol.tbl", "1 1 1\n");
    density_test::write_text(root / "bin" / "shrcol.tbl", "2 2 2\n");
    const LoadedColourTable loaded = load_colour_table(search);
    EXPECT_EQ(loaded.path, (root / "work" / "shrcol.tbl").string());
    EXPECT_EQ(loaded.table[0].red, 1u);
    EXPECT_NE(loaded.description.find("working folder"), std::string::npos);
}

TEST_F(ColourTableSearchTest, InstallMovedToAnotherPrefixFindsItsOwnTable) {
    // No member of search names share/sorvan, and neither work nor bin holds a table here. The
    // path has to be worked out from the folders given, and it must win over installed_table.
    std::filesystem::create_directories(root / "share" / "sorvan");
    density_test::write_text(root / "share" / "sorvan" / "shrcol.tbl", "4 4 4\n");
    density_test::write_text(root / "share" / "shrcol.tbl", "3 3 3\n");
    const LoadedColourTable loaded = load_colour_table(search);
    EXPECT_EQ(loaded.path, (root / "share" / "sorvan" / "shrcol.tbl").string());
    EXPECT_EQ(loaded.table[0].red, 4u);
}

TEST_F(ColourTableSearchTest, ShippedTableBesideTheProgramIsNext) {
    density_test::write_text(root / "bin" / "shrcol.tbl", "2 2 2\n");
    density_test::write_text(root / "share" / "shrcol.tbl", "3 3 3\n");
    const LoadedColourTable loaded = load_colour_table(search);
    EXPECT_EQ(loaded.path, (root / "bin" / "shrcol.tbl").string());
    EXPECT_NE(loaded.description.find(loaded.path), std::string::npos);
}

TEST_F(ColourTableSearchTest, InstalledTableIsLast) {
    density_test::write_text(root / "share" / "shrcol.tbl", "3 3 3\n");
    EXPECT_EQ(load_colour_table(search).table[0].red, 3u);
}

TEST_F(ColourTableSearchTest, AShortWorkingTableStillWinsAndIsWhiteBeyondItsEnd) {
    // The first table found is used even when it is short. One triple is read before "broken"
    // stops it, and the rest becomes white instead of being filled from the table in bin.
    density_test::write_text(root / "work" / "shrcol.tbl", "9 9 9\nbroken\n");
    density_test::write_text(root / "bin" / "shrcol.tbl", "2 2 2\n");
    const LoadedColourTable loaded = load_colour_table(search);
    EXPECT_EQ(loaded.entries_read, 1);
    EXPECT_TRUE(same(loaded.table[1], kWhite));
    EXPECT_NE(loaded.description.find("1 of 256"), std::string::npos) << loaded.description;
}

TEST_F(ColourTableSearchTest, NoTableAnywhereIsAllWhiteAndSaysSo) {
    const LoadedColourTable loaded = load_colour_table(search);
    // An empty path is the sign that no file was found; the table is still usable, all white.
    EXPECT_TRUE(loaded.path.empty());
    EXPECT_TRUE(same(loaded.table[0], kWhite));
    EXPECT_NE(loaded.description.find("No colour table"), std::string::npos);
}

// The table shipped with the program: 256 complete entries, dark to bright, with a last entry that
// stands out from the scale as the line colour.
TEST(ShippedColourTable, IsADarkToBrightScaleWithAContrastingLastEntry) {
    std::ifstream in(SHIPPED_COLOUR_TABLE);
    ASSERT_TRUE(in) << SHIPPED_COLOUR_TABLE;
    ColourTable table;
    ASSERT_EQ(read_colour_table(in, table), 256);
    auto brightness = [&](int k) {
        const auto& e = table[static_cast<std::size_t>(k)];
        return e.red + e.green + e.blue;
    };
    EXPECT_EQ(brightness(0), 0u);
    // The loop ends at 254 because entry 255 is the line colour and does not have to continue the
    // scale.
    for (int k = 1; k < 255; ++k) ASSERT_GE(brightness(k), brightness(k - 1)) << "entry " << k;
    for (int k = 0; k < 256; ++k) ASSERT_TRUE(table[k].red <= 255 && table[k].green <= 255 && table[k].blue <= 255);
    // The line colour differs clearly from its neighbour at the top of the scale and from black.
    EXPECT_GT(std::abs(static_cast<int>(table[255].red) - static_cast<int>(table[254].red)), 128);
    // No channel exceeds 255, as checked above, so a sum over 255 means that at least two channels
    // are lit.
    EXPECT_GT(brightness(255), 255u);
}

}  // namespace
}  // namespace density
