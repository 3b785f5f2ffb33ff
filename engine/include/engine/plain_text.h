#pragma once
// The plain trace layout (no header; numbers taken three at a time: time, donor, acceptor) and
// the one set of rules every reader of it follows, so that the classic fit, the trace reader of
// the commands and the window take the same file alike, or refuse it alike:
//
// - Numbers are separated by blanks (space, tab, CR, LF, VT, FF); lines end at LF. CRLF line ends,
//   blank lines anywhere and a last line without its line end read like any other file.
// - The line breaks do not pair the numbers (the stream rule): a file of one number per line, or
//   one long line, reads as one of three numbers per line.
// - Every token is a finite decimal number, [+-]digits[.digits][(e|E)[+-]digits], read to the same
//   double as the stream extraction gives it (one that underflows reads as 0 or a subnormal, as
//   there). NaN, inf, a word, a comma or a number past the double range is refused, never taken
//   as the end of the trace: the frames after it would be lost without a word.
// - Every line that holds numbers holds as many as most lines do: among lines of three, a line of
//   two would re-pair every number after it. Only the last line may hold fewer, and only when the
//   lines hold more than three (numbers wrapped at a fixed width; with three or fewer a shorter
//   last line is a frame cut short).
// - The numbers make whole frames: a last frame cut short is refused, not left out.
//
// A fault names the line (from 1) and what was found, never the file (the caller puts that in
// front): `line 12, column 2: "NaN" is not a finite number`, `line 12: 2 numbers where 291 of the
// file's 292 lines hold 3`, `line 292: the last frame is incomplete: 875 numbers, not whole frames
// of three (time, donor, acceptor)`. A first non-number ends the reading; the line counts are
// judged once the whole text is read.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The characters the stream extraction skips between numbers (isspace in the C locale).
inline bool is_plain_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A whole token as a finite number, to the double the stream extraction gives; false otherwise.
bool parse_plain_number(std::string_view token, double& value);

// The fault for a token that is not a finite number; column is the token's place in its line.
std::string plain_token_fault(std::size_t line, std::size_t column, std::string_view token);

// The shape of a plain text, told line by line as it is read.
class PlainLines {
public:
    // A line (from 1) that holds `numbers` (> 0) numbers; lines of blanks are not told.
    void add(std::size_t line, std::size_t numbers) {
        if (lines_ == 0) first_count_ = numbers, first_line_ = line;
        else if (numbers != first_count_) others_.push_back({line, numbers});  // rare: kept to judge at the end
        ++lines_;
        numbers_ += numbers;
        last_line_ = line;
        last_count_ = numbers;
    }

    // The first line out of step, else an incomplete last frame; empty when the shape is sound
    // (and when no line held a number).
    std::string fault() const;

private:
    struct Line {
        std::size_t line, numbers;
    };
    std::size_t lines_ = 0, numbers_ = 0;
    std::size_t first_line_ = 0, first_count_ = 0, last_line_ = 0, last_count_ = 0;
    std::vector<Line> others_;  // lines whose count differs from the first's
};

// Walks text by the rules above: take(value, line) for each number in order, each converted by
// convert(token, value) (a reader's own quick path may stand in front of parse_plain_number, to
// the same doubles). Returns the fault, empty when the text is sound; after a fault the numbers
// taken so far are no trace and the caller drops them.
template <typename Convert, typename Take>
std::string read_plain_numbers(std::string_view text, Convert&& convert, Take&& take) {
    PlainLines shape;
    std::size_t line = 1, column = 0;  // column: numbers on this line so far
    const char* p = text.data();
    const char* const end = p + text.size();
    while (true) {
        while (p < end && is_plain_blank(*p)) {
            if (*p++ != '\n') continue;
            if (column > 0) shape.add(line, column);
            column = 0;
            ++line;
        }
        if (p == end) break;
        const char* const start = p;
        while (p < end && !is_plain_blank(*p)) ++p;
        const std::string_view token(start, static_cast<std::size_t>(p - start));
        ++column;
        double value = 0.0;
        if (!convert(token, value)) return plain_token_fault(line, column, token);
        take(value, line);
    }
    if (column > 0) shape.add(line, column);
    return shape.fault();
}

}  // namespace engine
