#pragma once
#include <stdexcept>
#include <string>

namespace minimise {

// Raised when the minimiser reaches one of its iteration limits. The caller decides what a failed
// fit means; the library never ends the process.
class NumericalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the three-line report to stderr ("Numerical library run-time error...", the text,
// "...now exiting to system...") and throws NumericalError carrying the text.
[[noreturn]] void numerical_error(const std::string& text);

}  // namespace minimise
