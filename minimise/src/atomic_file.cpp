#include "minimise/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace minimise {

namespace {

// Writes all of text to fd, retrying short writes; returns 0 or the errno of the failure.
int write_all(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                           std::string& error) {
    // Result files are a few megabytes at most, so the text is formatted in memory first.
    std::ostringstream text;
    write(text);

    std::vector<char> temp_name(path.begin(), path.end());
    for (char c : std::string(".tmp-XXXXXX")) temp_name.push_back(c);
    temp_name.push_back('\0');
    const int fd = mkstemp(temp_name.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string temp(temp_name.data());
    fchmod(fd, 0644);
    int failure = write_all(fd, text.str());
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && std::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        std::remove(temp.c_str());
        error = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace minimise
