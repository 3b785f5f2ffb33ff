/*
 * Gives one run at a time the use of an output folder and moves earlier results out of its way.
 * RunFolder::open creates the folder if needed, takes an flock on a lock file in it and writes
 * there who holds it; the object keeps the descriptor, and with it the lock, until it is
 * destroyed. The destructor removes the lock file, and the folder too if this run made it and left
 * it empty. While the lock is held, keep_earlier renames old outputs by their modification time
 * before new ones are written.
 */
#include "prepare/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace prepare {
namespace {

std::string system_error(int code) { return std::strerror(code); }

}  // namespace

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

namespace {

// What the lock file says about the run that holds it, in one line.
std::string holder_words(const std::filesystem::path& lock) {
    // Read without the lock, so the file can be empty if the other run has locked it but not yet
    // written its lines; the fallback words cover that moment.
    std::ifstream in(lock);
    std::string line, words;
    while (std::getline(in, line))
        if (!line.empty()) words += (words.empty() ? "" : ", ") + line;
    return words.empty() ? "a run that has not said what it is yet" : words;
}

}  // namespace

// The stamp goes before the first dot, so a compound ending stays whole: "fit.tar.gz" becomes
// "fit-STAMP.tar.gz". A name without a dot, or one that starts with a dot, gets the stamp at its
// end.
std::string name_with_time(const std::string& name, std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0) return name + "-" + stamp;
    return name.substr(0, dot) + "-" + stamp + name.substr(dot);
}

RunFolder::RunFolder(std::filesystem::path folder, int fd, bool made)
    : folder_(std::move(folder)), fd_(fd), made_(made) {}

// Returns null with error set on failure. A folder made by this call is removed again if the lock
// file cannot be opened or written; remove takes only an empty directory, so files in it are never
// lost.
std::unique_ptr<RunFolder> RunFolder::open(const std::filesystem::path& folder, const std::string& holder,
                                           std::string& error) {
    std::error_code ec;
    if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
        error = "the output folder " + folder.string() + " is a file";
        return nullptr;
    }
    // True only if the folder was not there before, which is what later allows its removal.
    const bool made = std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create the output folder " + folder.string() + ": " + ec.message();
        return nullptr;
    }
    const std::filesystem::path lock = folder / kLockFile;
    // The lock file is removed when a run ends, so a run that opened it just before may hold a file
    // no longer in the folder: take the lock, then check that the name still leads to it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Opened without O_TRUNC, since the file may belong to a running holder whose words must
        // survive. O_CLOEXEC keeps a program started by this one from inheriting the descriptor
        // and holding the lock past the end of the run.
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int code = errno;
            if (made) std::filesystem::remove(folder, ec);
            error = "cannot write into the output folder " + folder.string() + ": " + system_error(code);
            return nullptr;
        }
        // LOCK_NB makes a busy folder an immediate error instead of a wait. The kernel drops an
        // flock when its holder dies, so a lock file left by a crashed run does not block this
        // one.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, because close may overwrite errno.
            const int code = errno;
            ::close(fd);
            if (code == EWOULDBLOCK)
                error = "another run is writing into " + folder.string() + " (" + holder_words(lock) +
                        "); wait for it to finish, or give another output folder";
            else
                error = "cannot lock the output folder " + folder.string() + ": " + system_error(code);
            return nullptr;
        }
        struct stat held {}, named {};
        // Device and inode together identify a file. If they differ, or the name is gone, the lock
        // is on a file already removed and would keep nobody out, so it is given up and the open
        // is tried again.
        if (::fstat(fd, &held) != 0 || ::stat(lock.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        std::ostringstream about;
        about << "process " << ::getpid() << "\nstarted " << local_time_now() << "\n" << holder << "\n";
        const std::string text = about.str();
        // Only now that the lock is held may the words of an earlier run be cleared. A short write
        // counts as failure too, and is reported as a full disk if errno is zero.
        if (::ftruncate(fd, 0) != 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
            const int code = errno;
            ::unlink(lock.c_str());
            ::close(fd);
            if (made) std::filesystem::remove(folder, ec);
            error = "cannot write into the output folder " + folder.string() + ": " + system_error(code ? code : ENOSPC);
            return nullptr;
        }
        return std::unique_ptr<RunFolder>(new RunFolder(folder, fd, made));
    }
    error = "cannot lock the output folder " + folder.string() + ": its lock file keeps changing";
    return nullptr;
}

RunFolder::~RunFolder() {
    std::error_code ec;
    std::filesystem::remove(folder_ / kLockFile, ec);  // while held: no other run can have taken it
    ::close(fd_);
    // Comes after the lock file is removed, which would otherwise make the folder count as not
    // empty. Parent folders made by open stay.
    if (made_ && std::filesystem::is_empty(folder_, ec)) std::filesystem::remove(folder_, ec);
}

// Returns the new name, or an empty string both when there was no such file and when the rename
// failed; only error tells these apart, so it must be empty on entry.
std::string RunFolder::keep_earlier(const std::string& name, std::string& error) {
    const std::filesystem::path old = folder_ / name;
    struct stat about {};
    if (::stat(old.c_str(), &about) != 0) return {};  // nothing to keep
    const std::string stamped = name_with_time(name, about.st_mtime);
    std::string kept = stamped;
    std::error_code ec;
    // rename would replace an existing file, so a free name is sought first: after "fit-STAMP.tsv"
    // come "fit-STAMP-2.tsv", "fit-STAMP-3.tsv" and so on.
    for (int n = 2; std::filesystem::exists(folder_ / kept, ec); ++n) {
        const std::size_t dot = stamped.find('.');
        kept = dot == std::string::npos ? stamped + "-" + std::to_string(n)
                                        : stamped.substr(0, dot) + "-" + std::to_string(n) + stamped.substr(dot);
    }
    std::filesystem::rename(old, folder_ / kept, ec);
    if (ec) {
        error = "cannot keep the earlier " + old.string() + " as " + kept + ": " + ec.message() +
                "; it was left as it is and nothing was written over it";
        return {};
    }
    return kept;
}

// Stops at the first failure. Files renamed before it stay renamed and are in the returned pairs
// of old and new name, so the caller can still report them.
std::vector<std::pair<std::string, std::string>> RunFolder::keep_earlier(const std::vector<std::string>& names,
                                                                         std::string& error) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const std::string& name : names) {
        const std::string renamed = keep_earlier(name, error);
        if (!error.empty()) break;
        if (!renamed.empty()) kept.emplace_back(name, renamed);
    }
    return kept;
}

}  // namespace prepare
