/*
 * Prints the report, flushing after each line, before the exception carries the same text to the
 * caller.
 */
#include "minimise/numerical_error.h"

#include <iostream>

namespace minimise {

void numerical_error(const std::string& text) {
    std::cerr << "Numerical library run-time error..." << std::endl;
    std::cerr << text << std::endl;
    std::cerr << "...now exiting to system..." << std::endl;
    throw NumericalError(text);
}

}  // namespace minimise
