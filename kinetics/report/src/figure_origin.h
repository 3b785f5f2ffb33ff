#pragma once
// Where a figure came from, carried inside the file rather than drawn on it (a figure goes into a
// paper as it is): iTXt chunks in the PNG, a <desc> in the SVG.
#include <string>
#include <utility>
#include <vector>

namespace kinetics::figure {

// key, value pairs such as {"Software", "sorvan 1.0"}; UTF-8 text, newlines as spaces.
std::string png_with_text(const std::string& png, const std::vector<std::pair<std::string, std::string>>& text);
std::string svg_with_description(const std::string& svg, const std::string& description);

}  // namespace kinetics::figure
