/*
 * Checks that write_file_atomically either replaces the target completely or leaves the old
 * content and no extra file behind. The fixture gives a test its own folder holding an old result,
 * and the tests then make the write succeed, fail to open, throw halfway or run out of space.
 * slurp and stray_files inspect what is left on disk.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "minimise/atomic_file.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Files in the folder other than the named ones: leftovers of a failed write would show here.
int stray_files(const fs::path& folder, const fs::path& keep) {
    int stray = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != keep) ++stray;
    return stray;
}

class AtomicFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run in parallel out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("atomic_file_" + std::to_string(getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = folder / "result.dat";
        // The temporary stream closes at the end of this statement, so the old content is on file
        // before the test body starts.
        std::ofstream(target) << "old complete content\n";
    }
    void TearDown() override {
        // The unmount has to come first, because a folder that is still a mount point cannot be
        // removed.
        if (mounted) umount(folder.c_str());
        fs::remove_all(folder);
    }
    fs::path folder;
    fs::path target;
    bool mounted = false;
};

}  // namespace

TEST_F(AtomicFile, ReplacesTheFileWhenTheWriteCompletes) {
    std::string error;
    ASSERT_TRUE(minimise::write_file_atomically(target.string(), [](std::ostream& out) { out << "new\n"; }, error))
        << error;
    EXPECT_EQ(slurp(target), "new\n");
    EXPECT_EQ(stray_files(folder, target), 0);
}

TEST_F(AtomicFile, MissingFolderIsReportedWithThePath) {
    const fs::path nowhere = folder / "no such folder" / "out.dat";
    std::string error;
    EXPECT_FALSE(minimise::write_file_atomically(nowhere.string(), [](std::ostream& out) { out << "x"; }, error));
    EXPECT_NE(error.find(nowhere.string()), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// The writer runs against a memory buffer before the temporary file is created, so its exception
// passes through with nothing on disk to undo.
TEST_F(AtomicFile, WriterThatFailsHalfwayLeavesTheOldFile) {
    std::string error;
    EXPECT_THROW(minimise::write_file_atomically(target.string(),
                                               [](std::ostream& out) {
                                                   out << "half of it";
                                                   throw std::runtime_error("interrupted");
                                               },
                                               error),
                 std::runtime_error);
    EXPECT_EQ(slurp(target), "old complete content\n");
    EXPECT_EQ(stray_files(folder, target), 0);
}

TEST_F(AtomicFile, FullDiskKeepsTheOldFileAndSaysWhy) {
    // A 64 KiB file system holding the old file; the new content cannot fit.
    const std::string old_content = slurp(target);
    // The mount hides whatever the folder held, so the old file is removed here and written again
    // inside the new file system.
    fs::remove(target);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    mounted = true;
    std::ofstream(target) << old_content;
    std::string error;
    // 1 << 20 bytes is 1 MiB, 16 times the size of the mounted file system.
    const std::string big(1 << 20, 'x');
    EXPECT_FALSE(minimise::write_file_atomically(target.string(), [&](std::ostream& out) { out << big; }, error));
    EXPECT_NE(error.find(target.string()), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(slurp(target), old_content);
    // The temporary file is created beside the target, so one left after the failed write would be
    // counted here.
    EXPECT_EQ(stray_files(folder, target), 0);
}
