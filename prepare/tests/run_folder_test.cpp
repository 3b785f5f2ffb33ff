/*
 * Exercises the output folder of a run on real directories under the system's temporary folder.
 * open gives a handle that holds the folder for as long as it lives, or nothing and a message in
 * error, so the tests steer the lock by scope and by reset. keep_earlier works on an open handle
 * and moves an old result to a new name.
 */
#include "prepare/run_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Names the folder and clears what a process with the same id left there, but does not make it, so
// a test can watch open do that.
fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("sorvan-run-folder-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// C++17 leaves the file clock's epoch open, so the time is set as a distance from now: when minus
// the system time, added to the file clock's own now.
void set_mtime(const fs::path& file, std::time_t when) {
    fs::last_write_time(file, fs::file_time_type::clock::now() +
                                  std::chrono::seconds(when - std::time(nullptr)));
}

}  // namespace

TEST(RunFolder, AFolderItMadeAndLeftEmptyIsRemovedWithItsLock) {
    const fs::path dir = fresh_dir("made") / "out";
    std::string error;
    {
        auto folder = prepare::RunFolder::open(dir, "sorvan kinetics a.dat", error);
        ASSERT_TRUE(folder) << error;
        EXPECT_TRUE(fs::exists(dir / prepare::kLockFile));
    }
    EXPECT_FALSE(fs::exists(dir));
    // A folder holding a result stays, without the lock.
    {
        auto folder = prepare::RunFolder::open(dir, "run", error);
        ASSERT_TRUE(folder) << error;
        // The stream is a temporary that closes at the semicolon, so the file exists before the
        // handle goes at the brace.
        std::ofstream(dir / "kinetics.txt") << "x";
    }
    EXPECT_TRUE(fs::exists(dir / "kinetics.txt"));
    EXPECT_FALSE(fs::exists(dir / prepare::kLockFile));
    fs::remove_all(dir.parent_path());
}

TEST(RunFolder, ASecondRunIsRefusedWhileTheFirstHoldsTheFolder) {
    const fs::path dir = fresh_dir("held");
    fs::create_directories(dir);
    std::string error;
    auto first = prepare::RunFolder::open(dir, "sorvan kinetics --states 2 a.dat", error);
    ASSERT_TRUE(first) << error;
    auto second = prepare::RunFolder::open(dir, "sorvan kinetics b.dat", error);
    EXPECT_FALSE(second);
    EXPECT_NE(error.find("another run is writing into " + dir.string()), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(::getpid())), std::string::npos) << error;
    EXPECT_NE(error.find("sorvan kinetics --states 2 a.dat"), std::string::npos) << error;
    // The lock goes with the handle, not with the process: the same process may open the folder
    // again straight after.
    first.reset();
    error.clear();
    EXPECT_TRUE(prepare::RunFolder::open(dir, "again", error)) << error;
    fs::remove_all(dir);
}

TEST(RunFolder, AFolderThatCannotBeMadeIsAnErrorBeforeAnyWork) {
    const fs::path dir = fresh_dir("file");
    fs::create_directories(dir);
    std::ofstream(dir / "plain") << "not a folder";
    std::string error;
    EXPECT_FALSE(prepare::RunFolder::open(dir / "plain", "run", error));
    EXPECT_NE(error.find("is a file"), std::string::npos) << error;
    EXPECT_FALSE(prepare::RunFolder::open(dir / "plain" / "below", "run", error));
    EXPECT_NE(error.find("cannot create the output folder"), std::string::npos) << error;
    fs::remove_all(dir);
}

TEST(RunFolder, AnEarlierResultIsKeptUnderItsTime) {
    const fs::path dir = fresh_dir("earlier");
    fs::create_directories(dir);
    std::string error;
    auto folder = prepare::RunFolder::open(dir, "run", error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(folder->keep_earlier("kinetics.txt", error), "");  // nothing there
    const std::time_t when = 1766040725;                          // 2025-12-18 in any time zone
    // Both rounds use one modification time, so the second file meets a name already taken and
    // must get the "-2" before its extension.
    for (const char* content : {"first", "second"}) {
        std::ofstream(dir / "kinetics.txt") << content;
        set_mtime(dir / "kinetics.txt", when);
        const std::string kept = folder->keep_earlier("kinetics.txt", error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_FALSE(fs::exists(dir / "kinetics.txt"));
        std::ifstream in(dir / kept);
        std::string read;
        in >> read;
        EXPECT_EQ(read, content) << kept;
    }
    const std::string stamped = prepare::name_with_time("kinetics.txt", when);
    EXPECT_TRUE(fs::exists(dir / stamped)) << stamped;
    EXPECT_TRUE(fs::exists(dir / (stamped.substr(0, stamped.find('.')) + "-2.txt")));
    // The prefix ends at the tens digit of the day: the moment is 06:52 UTC on the 18th, which is
    // still the 17th far enough west, and both days match.
    EXPECT_EQ(stamped.rfind("kinetics-2025121", 0), 0u) << stamped;
    fs::remove_all(dir);
}
