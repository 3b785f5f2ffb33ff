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

#include <sys/wait.h>

namespace simulate_test {

struct CommandResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `program args...` with stdout and stderr captured in files of scratch.
inline CommandResult run(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch) {
    std::string command = shell_quote(program);
    for (const auto& arg : args) command += " " + shell_quote(arg);
    const auto out = scratch / "stdout.txt";
    const auto err = scratch / "stderr.txt";
    command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int status = std::system(command.c_str());
    CommandResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name) {
        path_ = std::filesystem::temp_directory_path() /
                (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

// Just enough JSON for the files these tests read: objects, arrays, numbers, strings, true,
// false, null. Throws std::runtime_error on anything else.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    const Json& operator[](const std::string& key) const {
        const auto it = object.find(key);
        if (it == object.end()) throw std::runtime_error("no key " + key);
        return it->second;
    }
    const Json& operator[](std::size_t index) const { return array.at(index); }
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
    static void expect(const std::string& t, std::size_t& p, char c) {
        skip_space(t, p);
        if (p >= t.size() || t[p] != c) throw std::runtime_error(std::string("expected ") + c);
        ++p;
    }
    static std::string parse_string(const std::string& t, std::size_t& p) {
        expect(t, p, '"');
        std::string s;
        while (p < t.size() && t[p] != '"') {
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
            if (t.at(p) == '}') return ++p, v;
            for (;;) {
                std::string key = parse_string(t, p);
                expect(t, p, ':');
                v.object[key] = parse_value(t, p);
                skip_space(t, p);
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
        for (const char* word : {"true", "false", "null"})
            if (t.compare(p, std::char_traits<char>::length(word), word) == 0) {
                p += std::char_traits<char>::length(word);
                v.kind = word[0] == 'n' ? Kind::Null : Kind::Bool;
                v.boolean = word[0] == 't';
                return v;
            }
        std::size_t used = 0;
        v.kind = Kind::Number;
        v.number = std::stod(t.substr(p, 40), &used);
        p += used;
        return v;
    }
};

// Donor and acceptor columns of a trace file.
struct TraceColumns {
    std::vector<double> time, donor, acceptor;
};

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
