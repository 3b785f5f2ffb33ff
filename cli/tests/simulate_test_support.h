/*
 * Gives the tests a way to run a command and to read back what it wrote, either as JSON or as
 * columns of numbers. The JSON reader is a recursive descent: Json::parse starts a position at 0
 * and hands it by reference to each step, which moves it past the text it used, so the next step
 * begins where the last one stopped. The result is a tree of values that own their children. A
 * test walks it by key or index and flattens the leaves into vectors of doubles.
 */
#pragma once
// Helpers for the tests that run the `sorvan` executable: running a command line, reading files,
// and a small JSON reader for truth.json.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_test_support.h"

namespace simulate_test {

using command_test::CommandResult;
using command_test::read_file;
using command_test::ScratchDir;

// Runs `program args...` inside scratch with stdout and stderr captured.
inline CommandResult run(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch) {
    return command_test::run_command(program, args, scratch);
}

// Just enough JSON for the files these tests read: objects, arrays, numbers, strings, true,
// false, null. Throws std::runtime_error on anything else.
struct Json {
    // Tells which of the fields below was filled. The others keep their defaults, so reading the
    // wrong one gives false, 0 or an empty container and no error; check kind where that matters.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Json> array;
    // Sorted by key, so the order in the file is lost. When a key is repeated, the last value
    // wins.
    std::map<std::string, Json> object;

    // Throws instead of returning an empty value, so a missing key shows up by name. A value that
    // is not an object has an empty map and throws in the same way.
    const Json& operator[](const std::string& key) const {
        const auto it = object.find(key);
        if (it == object.end()) throw std::runtime_error("no key " + key);
        return it->second;
    }
    const Json& operator[](std::size_t index) const { return array.at(index); }
    // Does not check the kinds: an element that is not a number adds its default 0.0, so the
    // result is as long as the array.
    std::vector<double> numbers() const {
        std::vector<double> values;
        for (const auto& v : array) values.push_back(v.number);
        return values;
    }
    std::vector<std::vector<double>> matrix() const {
        std::vector<std::vector<double>> rows;
        for (const auto& v : array) rows.push_back(v.numbers());
        return rows;
    }

    // Only white space may follow the value: "{} " parses, "{} x" throws.
    static Json parse(const std::string& text) {
        std::size_t pos = 0;
        Json value = parse_value(text, pos);
        skip_space(text, pos);
        if (pos != text.size()) throw std::runtime_error("text after the JSON value");
        return value;
    }

private:
    static void skip_space(const std::string& t, std::size_t& p) {
        while (p < t.size() && (t[p] == ' ' || t[p] == '\n' || t[p] == '\r' || t[p] == '\t')) ++p;
    }
    // Skips white space before it looks, so callers need not do so between tokens.
    static void expect(const std::string& t, std::size_t& p, char c) {
        skip_space(t, p);
        if (p >= t.size() || t[p] != c) throw std::runtime_error(std::string("expected ") + c);
        ++p;
    }
    static std::string parse_string(const std::string& t, std::size_t& p) {
        expect(t, p, '"');
        std::string s;
        while (p < t.size() && t[p] != '"') {
            // A backslash is dropped and the character after it is kept as it stands, so an
            // escaped quote joins the string instead of ending it.
            if (t[p] == '\\') ++p;
            s += t.at(p++);
        }
        expect(t, p, '"');
        return s;
    }
    static Json parse_value(const std::string& t, std::size_t& p) {
        skip_space(t, p);
        Json v;
        if (p >= t.size()) throw std::runtime_error("unexpected end");
        const char c = t[p];
        if (c == '{') {
            v.kind = Kind::Object;
            ++p;
            skip_space(t, p);
            // The empty object is taken first because the loop insists on a key. The comma
            // operator steps over the brace before v is returned.
            if (t.at(p) == '}') return ++p, v;
            for (;;) {
                std::string key = parse_string(t, p);
                expect(t, p, ':');
                v.object[key] = parse_value(t, p);
                skip_space(t, p);
                // A comma leads back to parse_string, so a comma right before the closing brace
                // throws.
                if (t.at(p) == ',') { ++p; continue; }
                expect(t, p, '}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Kind::Array;
            ++p;
            skip_space(t, p);
            if (t.at(p) == ']') return ++p, v;
            for (;;) {
                v.array.push_back(parse_value(t, p));
                skip_space(t, p);
                if (t.at(p) == ',') { ++p; continue; }
                expect(t, p, ']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Kind::String;
            v.string = parse_string(t, p);
            return v;
        }
        // Compares at p without copying. Letters left over after a word, as in "trueish", are
        // rejected by whoever reads on.
        for (const char* word : {"true", "false", "null"})
            if (t.compare(p, std::char_traits<char>::length(word), word) == 0) {
                p += std::char_traits<char>::length(word);
                v.kind = word[0] == 'n' ? Kind::Null : Kind::Bool;
                v.boolean = word[0] == 't';
                return v;
            }
        std::size_t used = 0;
        v.kind = Kind::Number;
        // Copies at most 40 characters rather than the whole rest of the text. stod stops at the
        // first character that cannot belong to the number: for "1.5, 2]" used is 3 and p lands on
        // the comma. It throws when no number starts here.
        v.number = std::stod(t.substr(p, 40), &used);
        p += used;
        return v;
    }
};

// Donor and acceptor columns of a trace file.
struct TraceColumns {
    std::vector<double> time, donor, acceptor;
};

// Takes numbers three at a time wherever the lines break, and stops at the first thing that is not
// a number. An incomplete last triple is dropped, so the three vectors stay equally long. A file
// that cannot be opened gives empty columns, not an error.
inline TraceColumns read_trace_columns(const std::filesystem::path& path) {
    std::ifstream in(path);
    TraceColumns columns;
    double t, d, a;
    while (in >> t >> d >> a) {
        columns.time.push_back(t);
        columns.donor.push_back(d);
        columns.acceptor.push_back(a);
    }
    return columns;
}

}  // namespace simulate_test
