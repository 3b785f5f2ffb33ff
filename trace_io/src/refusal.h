#pragma once
// How the readers give up: a Refusal carries where and what ("line 4, column 2: ..."); the entry
// point puts the file's name in front. It never leaves the library.

#include <stdexcept>
#include <string>

namespace trace_io::detail {

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void refuse(const std::string& message) { throw Refusal(message); }

}  // namespace trace_io::detail
