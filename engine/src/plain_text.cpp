#include "engine/plain_text.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <map>
#include <sstream>

namespace engine {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits[.digits][(e|E)[+-]digits] with digits on at least one side of the point, and nothing
// else: the forms the stream extraction reads whole.
bool has_number_form(std::string_view token) {
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < token.size() && is_digit(token[i])) ++i, ++digits;
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && is_digit(token[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        const std::size_t exponent = i;
        while (i < token.size() && is_digit(token[i])) ++i;
        if (i == exponent) return false;
    }
    return i == token.size();
}

// The token as it may be shown in a message: cut short, and no control bytes sent to a terminal.
std::string quoted(std::string_view token) {
    constexpr std::size_t kShown = 40;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown = "\"";
    for (const char c : token.substr(0, kShown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xf];
        } else {
            shown += c;
        }
    }
    if (token.size() > kShown) shown += "...";
    return shown + "\"";
}

std::string numbers_words(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " number" : " numbers");
}

}  // namespace

bool parse_plain_number(std::string_view token, double& value) {
    if (!has_number_form(token)) return false;
    // from_chars takes a '-' but no '+'; both round correctly, as the stream's strtod does.
    const char* const first = token.data() + (token.front() == '+' ? 1 : 0);
    const char* const last = token.data() + token.size();
    const auto [stop, error] = std::from_chars(first, last, value);
    if (error == std::errc()) return stop == last;
    if (error != std::errc::result_out_of_range) return false;
    // Past what from_chars gives: the stream reads an underflow as 0 or a subnormal, and refuses an
    // overflow.
    std::istringstream in{std::string(token)};
    in.imbue(std::locale::classic());
    double read = 0.0;
    if (!(in >> read) || in.peek() != std::char_traits<char>::eof() || !std::isfinite(read)) return false;
    value = read;
    return true;
}

std::string plain_token_fault(std::size_t line, std::size_t column, std::string_view token) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + quoted(token) +
           " is not a finite number";
}

std::string PlainLines::fault() const {
    if (lines_ == 0) return {};
    // The count most lines hold; on a tie, the one met first.
    std::size_t width = first_count_, held = lines_ - others_.size();
    if (!others_.empty()) {
        std::map<std::size_t, std::size_t> held_by;
        for (const Line& l : others_) ++held_by[l.numbers];
        for (const Line& l : others_)
            if (held_by[l.numbers] > held) width = l.numbers, held = held_by[l.numbers];
    }
    const auto out_of_step = [&](std::size_t line, std::size_t numbers) {
        // Numbers wrapped at a fixed width end on a shorter line; lines of three or fewer do not.
        const bool wrapped_end = width > 3 && line == last_line_ && numbers < width;
        return numbers != width && !wrapped_end;
    };
    const auto fault_at = [&](std::size_t line, std::size_t numbers) {
        return "line " + std::to_string(line) + ": " + numbers_words(numbers) + " where " + std::to_string(held) +
               " of the file's " + std::to_string(lines_) + (held == 1 ? " lines holds " : " lines hold ") +
               std::to_string(width);
    };
    // Lines holding the first line's count all come after it.
    if (out_of_step(first_line_, first_count_)) return fault_at(first_line_, first_count_);
    for (const Line& l : others_)
        if (out_of_step(l.line, l.numbers)) return fault_at(l.line, l.numbers);
    if (numbers_ % 3 != 0)
        return "line " + std::to_string(last_line_) + ": the last frame is incomplete: " + numbers_words(numbers_) +
               ", not whole frames of three (time, donor, acceptor)";
    return {};
}

}  // namespace engine
