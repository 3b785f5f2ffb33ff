#pragma once
// The output folder of a run that writes one set of reports: checked for writing before any fitting,
// held against a second run writing into it at the same time, and the files of an earlier run kept
// under their time instead of being replaced.
#include <filesystem>
#include <memory>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace prepare {

inline constexpr const char* kLockFile = ".sorvan.lock";

class RunFolder {
public:
    // Makes the folder when it is missing and takes its lock, or says why not in `error`: it cannot
    // be made or written, or another run holds it (named with its process, start and command).
    // `holder` says who takes it (the command line), for a second run's message.
    static std::unique_ptr<RunFolder> open(const std::filesystem::path& folder, const std::string& holder,
                                           std::string& error);
    ~RunFolder();  // lets the lock go; a folder this run made and left empty is removed
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }

    // A file `name` already in the folder is the result of an earlier run: it is renamed to
    // name-YYYYMMDD-HHMMSS.ext after its modification time (-2, -3, ... when that is taken too).
    // Returns the new name, empty when there was none; error says why a rename failed (the caller
    // must then not write `name`).
    std::string keep_earlier(const std::string& name, std::string& error);
    // The same for each of `names` (a run's report files): (name, kept as) for those there, in
    // order; stops at the first that cannot be kept, with error set.
    std::vector<std::pair<std::string, std::string>> keep_earlier(const std::vector<std::string>& names,
                                                                  std::string& error);

private:
    RunFolder(std::filesystem::path folder, int fd, bool made);
    std::filesystem::path folder_;
    int fd_ = -1;
    bool made_ = false;  // this run made the folder
};

// The local date and time now, "2026-12-18 05:12:05", for the record of a run.
std::string local_time_now();

// "name-YYYYMMDD-HHMMSS.ext" for a file name and a time (local time).
std::string name_with_time(const std::string& name, std::time_t time);

}  // namespace prepare
