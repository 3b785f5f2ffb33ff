#pragma once
// Result files are written completely or not at all: the content goes to a temporary file in the
// same folder, is flushed to disk, and only then renamed over the target. A killed process or a
// full disk leaves either the old file or the new one, never a truncated one.

#include <functional>
#include <ostream>
#include <string>

namespace minimise {

// Calls write(stream) on a temporary file beside path, then renames it into place.
// Returns true on success. On failure nothing at path changes, the temporary file is removed and
// error says which file could not be written and why.
bool write_file_atomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                           std::string& error);

}  // namespace minimise
