#pragma once
// Helpers for the tests that run `sorvan fit`: a scratch folder, synthetic traces, running the
// executable with its output captured.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fit_test {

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

inline std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `sorvan fit args...` in folder with stdout and stderr captured.
inline CommandResult run_fit(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    std::string command = "cd " + quote(folder.string()) + " && " + quote(SORVAN_EXE) + " fit";
    for (const auto& arg : args) command += " " + quote(arg);
    const auto out = folder / ".stdout";
    const auto err = folder / ".stderr";
    command += " >" + quote(out.string()) + " 2>" + quote(err.string());
    const int status = std::system(command.c_str());
    CommandResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

// A fresh empty folder, removed afterwards.
class Scratch {
public:
    explicit Scratch(const std::string& name) {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("sorvan-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A trace that switches between FRET 0.25 and 0.75 about every 40 frames, with noise 0.06.
inline void write_trace(const std::filesystem::path& file, int points, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.06);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::ofstream out(file);
    int state = 0;
    for (int t = 0; t < points; ++t) {
        if (uniform(random) < 0.025) state = 1 - state;
        const double fret = (state == 0 ? 0.25 : 0.75) + noise(random);
        out << t << ' ' << 1000.0 * (1.0 - fret) << ' ' << 1000.0 * fret << '\n';
    }
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace fit_test
